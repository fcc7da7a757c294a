// The walk through a signed bundle: what counts as a file of the bundle,
// what may stand where the list holds a file, and who may change them.
// (The refusals of a whole run are in tests/e2e/bundle_files_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installer/bundle_files.h"
#include "key_pair.h"

namespace fs = std::filesystem;

namespace {

// A uid other than root; cases hand files to it, and the last case names it as the trusted owner.
// The expected messages render it as "nobody (65534)".
constexpr uid_t kNobody = 65534;

// A small bundle signed with the test key, and room beside it.
struct SignedBundle {
    // The scratch folder holds the bundle in its "bundle" subfolder, which leaves room beside it
    // for things that must not count as bundle entries, such as the relocated list a symbolic link
    // points to.
    TempFolder dir;
    // Initialised from dir, which is declared first. Member order matters here: declaring root
    // before dir would read dir.path before dir exists.
    std::string root = dir.path + "/bundle";
    // Builds a tree whose signed list covers five files: LICENSE, install, pm.sh, the catalogue
    // and "odd\nname". The empty folder adds no file, which is why Verified walks expect a count
    // of 5.
    SignedBundle() {
        fs::create_directories(root + "/installer");
        fs::create_directories(root + "/resources/de/LC_MESSAGES");
        // A folder with nothing in it, so a Verified result shows that folders themselves need no
        // list line.
        fs::create_directories(root + "/empty");
        writeText(root + "/LICENSE", "licence\n");
        writeText(root + "/installer/install", "#!/bin/sh\n");
        writeText(root + "/installer/pm.sh", "#!/bin/sh\nexit 0\n");
        // The explicit length of 4 keeps all four bytes, whatever they are, rather than stopping
        // at a terminator.
        writeText(root + "/resources/de/LC_MESSAGES/install.mo", std::string("\xde\x12\x04\x95", 4));
        // A name with a line break checks that the list and the walk agree on names that need
        // escaping in a line-based list.
        writeText(root + "/odd\nname", "odd\n");
        // Sets every mode explicitly so the umask cannot decide results. Files get 0644 and
        // folders 0755, so nothing is group- or world-writable until a Writable case changes one
        // bit.
        for (const auto& e : fs::recursive_directory_iterator(root))
            chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
        // recursive_directory_iterator never yields the starting folder itself, so root's mode is
        // set separately.
        chmod(root.c_str(), 0755);
        // Signing comes last, so the list and signature describe the normalised tree; spoiling
        // happens afterwards and changes only what the walk sees.
        sign();
    }
    // A failing signing script fails the test, but construction still completes.
    void sign() const { EXPECT_EQ(runTool({"bash", KEL_SOURCE_DIR "/tools/sign-bundle", testKeyPair().secret, root}), 0); }
    // A list of our own making, signed as the build would sign it.
    void signList(const std::string& list) const {
        // Overwrites the list first; the next line re-signs it, so its signature matches the new
        // contents.
        writeText(root + "/SHA256SUMS", list);
        // minisign writes the signature next to the list as SHA256SUMS.minisig. The spoiled list
        // is therefore validly signed, and only its contents can make the walk refuse it.
        EXPECT_EQ(runTool({"minisign", "-S", "-s", testKeyPair().secret, "-m", root + "/SHA256SUMS"}), 0);
    }
    // trusted is one uid accepted as owner besides root; the default 0 leaves root as the only
    // accepted owner.
    BundleFilesVerdict check(uid_t trusted = 0) const {
        return check_bundle_files_at(root, *parse_signing_key(testKeyPair().publicLine()), trusted);
    }
};

// One scenario: spoil runs on a freshly signed bundle and returns the exact problem text expected,
// or "" when none is.
struct Case {
    const char* name;
    // Spoils the bundle; returns the problem expected ("" when it still passes).
    std::function<std::string(const SignedBundle&)> spoil;
    BundleFiles state;
    uid_t trusted = 0;
};

// The suffix added when something other than a regular file stands at a path the list names.
const std::string kHolds = "; the bundle's signed file list holds a file there.";

const std::vector<Case> kCases = {
    {"as signed", [](const SignedBundle&) { return std::string(); }, BundleFiles::Verified},
    {"an empty folder added",
     [](const SignedBundle& b) {
         // A new empty folder holds no file, so it needs no list line and the bundle stays
         // Verified. The chmod keeps it from tripping the write-bit check instead.
         fs::create_directory(b.root + "/installer/new");
         chmod((b.root + "/installer/new").c_str(), 0755);
         return std::string();
     },
     BundleFiles::Verified},
    {"neither list nor signature",
     [](const SignedBundle& b) {
         // Without list and signature the verdict is Unsigned with no problem text, unlike the
         // next case, where a signature is present but its list is gone (Damaged).
         fs::remove(b.root + "/SHA256SUMS");
         fs::remove(b.root + "/SHA256SUMS.minisig");
         return std::string();
     },
     BundleFiles::Unsigned},
    {"a signature without its list",
     [](const SignedBundle& b) {
         fs::remove(b.root + "/SHA256SUMS");
         return "'" + b.root + "/SHA256SUMS' is missing from the bundle.";
     },
     BundleFiles::Damaged},
    {"the list a link to a copy of it",
     [](const SignedBundle& b) {
         // The moved copy is unchanged and still matches its signature, so the link itself is the
         // only thing that can be refused.
         fs::rename(b.root + "/SHA256SUMS", b.dir.path + "/SHA256SUMS");
         fs::create_symlink(b.dir.path + "/SHA256SUMS", b.root + "/SHA256SUMS");
         return "'" + b.root + "/SHA256SUMS' is a symbolic link" + kHolds;
     },
     BundleFiles::Damaged},
    {"a listed folder a link to a copy of it",
     [](const SignedBundle& b) {
         // The same for a folder: every file beneath it is intact, but the path now runs through a
         // link.
         fs::rename(b.root + "/installer", b.dir.path + "/installer");
         fs::create_symlink(b.dir.path + "/installer", b.root + "/installer");
         return "'" + b.root + "/installer' is a symbolic link" + kHolds;
     },
     BundleFiles::Damaged},
    {"a listed file now a folder",
     [](const SignedBundle& b) {
         fs::remove(b.root + "/LICENSE");
         fs::create_directory(b.root + "/LICENSE");
         return "'" + b.root + "/LICENSE' is not a regular file" + kHolds;
     },
     BundleFiles::Damaged},
    {"a listed file now a FIFO",
     [](const SignedBundle& b) {
         fs::remove(b.root + "/installer/pm.sh");
         // A named pipe where pm.sh was; the expected text refuses it by type rather than by
         // checksum.
         mkfifo((b.root + "/installer/pm.sh").c_str(), 0644);
         return "'" + b.root + "/installer/pm.sh' is not a regular file" + kHolds;
     },
     BundleFiles::Damaged},
    {"an unlisted FIFO",
     [](const SignedBundle& b) {
         // An unlisted FIFO is reported as absent from the list, not by its type.
         mkfifo((b.root + "/installer/fifo").c_str(), 0644);
         return "'" + b.root + "/installer/fifo' is not in the bundle's signed file list.";
     },
     BundleFiles::Damaged},
    {"an unlisted link to a listed file",
     [](const SignedBundle& b) {
         // The link's target is listed, but the link is a separate, unlisted entry.
         fs::create_symlink("LICENSE", b.root + "/COPYING");
         return "'" + b.root + "/COPYING' is not in the bundle's signed file list.";
     },
     BundleFiles::Damaged},
    {"an unlisted file with a line break in its name",
     [](const SignedBundle& b) {
         writeText(b.root + "/resources/x\ny", "");
         // The expected message shows the line break as backslash-n, so the name stays on one
         // message line.
         return "'" + b.root + "/resources/x\\ny' is not in the bundle's signed file list.";
     },
     BundleFiles::Damaged},
    {"a list naming a path outside the bundle",
     [](const SignedBundle& b) {
         b.signList(readText(b.root + "/SHA256SUMS") + std::string(64, '0') + "  ../outside\n");
         return "'" + b.root + "/SHA256SUMS' names a file outside the bundle, on line 6.";
     },
     BundleFiles::Damaged},
    {"a list naming a file twice",
     [](const SignedBundle& b) {
         const std::string list = readText(b.root + "/SHA256SUMS");
         b.signList(list + list.substr(0, list.find('\n') + 1));
         return "'" + b.root + "/SHA256SUMS' names a file twice, on line 6.";
     },
     BundleFiles::Damaged},
    {"a list in another format",
     [](const SignedBundle& b) {
         // A correctly signed list in the "SHA256 (name) = digest" layout is still rejected, at
         // its first line.
         b.signList("SHA256 (LICENSE) = " + std::string(64, '0') + "\n");
         return "'" + b.root + "/SHA256SUMS' is not a list of sha256sum: line 1 is not a checksum line.";
     },
     BundleFiles::Damaged},
    {"a file every user can write",
     [](const SignedBundle& b) {
         const std::string f = b.root + "/LICENSE";
         // 0666 adds both group and other write; the message reports the broader one, every user.
         chmod(f.c_str(), 0666);
         return "'" + f + "' can be written by every user.\nTo fix it, run: chmod go-w " + f +
             "\nor unpack the bundle as root into a folder that only root can write.";
     },
     BundleFiles::Writable},
    {"a folder of the group",
     [](const SignedBundle& b) {
         const std::string f = b.root + "/resources/de";
         // Group write on a folder; the message names the folder's group, here root (0).
         chmod(f.c_str(), 0775);
         return "'" + f + "' can be written by the group root (0).\nTo fix it, run: chmod go-w " + f +
             "\nor unpack the bundle as root into a folder that only root can write.";
     },
     BundleFiles::Writable},
    {"the list of another user",
     [](const SignedBundle& b) {
         const std::string f = b.root + "/SHA256SUMS";
         // Ownership by another uid alone makes the list Writable, with no mode change. The fix
         // text drops chmod because only unpacking as root helps.
         EXPECT_EQ(chown(f.c_str(), kNobody, kNobody), 0);
         return "'" + f +
             "' belongs to user nobody (65534).\nTo fix it, unpack the bundle as root into a folder that only root "
             "can write.";
     },
     BundleFiles::Writable},
    {"the bundle of the trusted user",
     [](const SignedBundle& b) {
         // lchown changes entries without following links. The iterator skips root, so the next
         // line handles root.
         for (const auto& e : fs::recursive_directory_iterator(b.root))
             EXPECT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
         EXPECT_EQ(chown(b.root.c_str(), kNobody, kNobody), 0);
         return std::string();
     },
     BundleFiles::Verified, kNobody},
};

// Each case gets a freshly built and signed bundle, so spoils never accumulate.
TEST(BundleFilesWalk, ChecksEveryEntryOfTheBundle) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SignedBundle b;
        const std::string problem = c.spoil(b);
        const BundleFilesVerdict v = b.check(c.trusted);
        EXPECT_EQ(v.state, c.state);
        EXPECT_EQ(v.problem, problem);
        // Only a Verified verdict is checked for file count, key id and trusted comment.
        if (c.state == BundleFiles::Verified) {
            // LICENSE, the installer, pm.sh, the catalogue and the odd name.
            EXPECT_EQ(v.files, 5u);
            EXPECT_EQ(v.key_id, testKeyPair().id());
            // rfind with position 0 only matches at the start, making this a starts-with test on
            // the trusted comment.
            EXPECT_EQ(v.trusted_comment.rfind("timestamp:", 0), 0u) << v.trusted_comment;
        }
    }
}

}  // namespace
