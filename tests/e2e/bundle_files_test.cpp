// The installer on the simulated host runs a bundle that carries a signed
// file list only if the signature verifies with the key built into it and
// every file is as listed: a damaged or changed bundle is refused before
// anything runs, in both modes, naming the file and saying to download the
// bundle again. A bundle without a list runs with a warning, unless the
// installer was built to refuse it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bundle_copy.h"
#include "common/state.h"
#include "harness.h"
#include "install_texts.h"
#include "simhost.h"
#include "tmux.h"

using namespace kel;
namespace fs = std::filesystem;

namespace {

// This is the second line of every tampering refusal; the tests expect it right after the first
// line, on standard error and in the log.
const std::string kDownloadAgain =
    "The bundle is damaged or was changed after it was signed. Download the bundle again and unpack it as root into "
    "a new folder.";
// The unattended run prints this line to standard error, and both modes log it.
const std::string kUnsignedLine =
    "Warning: this bundle has no signed file list (SHA256SUMS); its files are not checked.";
const std::string kUnsignedQuestion =
    "This bundle has no signed file list (SHA256SUMS), so the installer cannot check that its files are the ones "
    "that were shipped.";

// The id minisign prints for the key in a public key file's comment.
std::string keyId(const std::string& pubFile) {
    std::istringstream in(readFile(pubFile));
    std::string comment;
    std::getline(in, comment);
    // This keeps the text after the comment's last space. With no space, rfind gives npos, npos +
    // 1 wraps to 0, and the whole line is returned.
    return comment.substr(comment.rfind(' ') + 1);
}

// A key pair of someone else, made by minisign.
struct OtherKey {
    TempDir dir;
    std::string pub = dir.path + "/other.pub";
    std::string secret = dir.path + "/other.key";
    // minisign's -W leaves the secret key without a password, so it can be made and used with no
    // prompt.
    OtherKey() { EXPECT_EQ(runQuiet({"minisign", "-G", "-W", "-p", pub, "-s", secret}), 0); }
};

// Flips the lowest bit of the byte at offset (from the end when negative).
void flipByte(const std::string& path, long offset) {
    std::string bytes = readFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    // A negative offset counts from the end: -1 is the last byte and -10 the tenth from last. No
    // bound is checked beyond the file being non-empty.
    const std::size_t at = offset < 0 ? bytes.size() - static_cast<std::size_t>(-offset) : static_cast<std::size_t>(offset);
    // XOR with 1 always changes the byte and leaves the file's size as it was.
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    // The old permission bits are kept, so an executable stays executable and only its content
    // differs.
    writeFile(path, bytes, static_cast<int>(fs::status(path).permissions()));
}

void replaceText(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = readFile(path);
    const std::size_t at = text.find(from);
    // In a void helper, ASSERT returns from the helper only; the calling test goes on.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeFile(path, text, static_cast<int>(fs::status(path).permissions()));
}

struct Tamper {
    const char* name;
    // Spoils the bundle; returns the first line of the refusal.
    std::function<std::string(const Bundle&)> spoil;
};

// This quotes the absolute path in the form the installer's messages use.
std::string at(const Bundle& b, const std::string& file) {
    return "'" + b.root + "/" + file + "'";
}

// Each entry spoils a fresh copy and returns the exact first line expected. Together they cover
// changed bytes, a shortened, removed or extra file, an edited list, a damaged, missing or foreign
// signature, and a symbolic link.
const std::vector<Tamper> kTampers = {
    {"a byte of the program",
     [](const Bundle& b) {
         // Its last byte: in the section headers, which the loader does not read.
         flipByte(b.program(), -1);
         return at(b, "installer/install") + " differs from the bundle's signed file list.";
     }},
    {"a byte of a tool script",
     [](const Bundle& b) {
         flipByte(b.root + "/installer/pm.sh", 100);
         return at(b, "installer/pm.sh") + " differs from the bundle's signed file list.";
     }},
    {"a byte of the installation tool",
     [](const Bundle& b) {
         flipByte(b.root + "/installer-cli", 200);
         return at(b, "installer-cli") + " differs from the bundle's signed file list.";
     }},
    {"a byte of a catalogue",
     [](const Bundle& b) {
         flipByte(b.root + "/resources/de/LC_MESSAGES/install.mo", -10);
         return at(b, "resources/de/LC_MESSAGES/install.mo") + " differs from the bundle's signed file list.";
     }},
    {"a byte of the licence",
     [](const Bundle& b) {
         flipByte(b.root + "/LICENSE", 10);
         return at(b, "LICENSE") + " differs from the bundle's signed file list.";
     }},
    {"a byte of the list",
     [](const Bundle& b) {
         flipByte(b.root + "/SHA256SUMS", 5);
         return at(b, "SHA256SUMS") + " does not match its signature " + at(b, "SHA256SUMS.minisig") + ".";
     }},
    {"a byte of the signature",
     [](const Bundle& b) {
         // A character of the signature's base64, for another one.
         const std::string sig = b.root + "/SHA256SUMS.minisig";
         std::string text = readFile(sig);
         // This takes a character 60 places into the second line, the signature's base64. Swapping
         // A and B always changes it while the text stays base64.
         char& c = text[text.find('\n') + 60];
         c = c == 'A' ? 'B' : 'A';
         writeFile(sig, text);
         return at(b, "SHA256SUMS") + " does not match its signature " + at(b, "SHA256SUMS.minisig") + ".";
     }},
    {"a file cut short",
     [](const Bundle& b) {
         // Halving the size keeps the file present but changes its hash.
         fs::resize_file(b.root + "/installer-cli", fs::file_size(b.root + "/installer-cli") / 2);
         return at(b, "installer-cli") + " differs from the bundle's signed file list.";
     }},
    {"a file removed",
     [](const Bundle& b) {
         fs::remove(b.root + "/installer/check_selinux.sh");
         return at(b, "installer/check_selinux.sh") + " is missing from the bundle.";
     }},
    {"an extra executable under installer/",
     [](const Bundle& b) {
         // If this script ever ran it would leave /tmp/kel-helper-ran, which
         // expectRefusedBeforeAnythingRan checks is absent.
         writeFile(b.root + "/installer/helper.sh", "#!/bin/sh\ntouch /tmp/kel-helper-ran\n", 0755);
         return at(b, "installer/helper.sh") + " is not in the bundle's signed file list.";
     }},
    {"a tool changed and the list edited to match, not signed again",
     [](const Bundle& b) {
         const std::string pm = b.root + "/installer/pm.sh";
         // sha256sum's output starts with the 64 hex digits of the hash. The list is updated to
         // the new hash, so the files match the list but the list no longer matches its signature,
         // and the refusal names SHA256SUMS rather than pm.sh.
         const std::string before = runProcess({"sha256sum", pm}).out.substr(0, 64);
         writeFile(pm, readFile(pm) + "touch /tmp/kel-pm-changed\n", 0755);
         const std::string after = runProcess({"sha256sum", pm}).out.substr(0, 64);
         replaceText(b.root + "/SHA256SUMS", before, after);
         return at(b, "SHA256SUMS") + " does not match its signature " + at(b, "SHA256SUMS.minisig") + ".";
     }},
    {"signed with another key",
     [](const Bundle& b) {
         const OtherKey other;
         // kSignBundle signs with the other secret key, so the list and signature agree with each
         // other and only the key id differs.
         EXPECT_EQ(runProcess({"bash", kSignBundle, other.secret, b.root}).status, 0);
         return at(b, "SHA256SUMS.minisig") + " is signed with the key " + keyId(other.pub) +
             ", not with the installer's key " + keyId(KEL_SIGNING_PUBLIC_KEY_FILE) + ".";
     }},
    {"the signature missing",
     [](const Bundle& b) {
         fs::remove(b.root + "/SHA256SUMS.minisig");
         return at(b, "SHA256SUMS") + " has no signature: " + at(b, "SHA256SUMS.minisig") + " is missing.";
     }},
    {"the signature cut short",
     [](const Bundle& b) {
         // Cutting to 100 bytes keeps the file present but leaves it too short to parse.
         fs::resize_file(b.root + "/SHA256SUMS.minisig", 100);
         return at(b, "SHA256SUMS.minisig") + " is damaged: it is not a whole minisign signature.";
     }},
    {"a tool replaced by a link to a file of the same content",
     [](const Bundle& b) {
         const std::string pm = b.root + "/installer/pm.sh";
         fs::rename(pm, pm + ".same");
         // The relative target resolves in the same folder to identical content; the refusal comes
         // from the link itself, not from a content mismatch.
         fs::create_symlink("pm.sh.same", pm);
         return at(b, "installer/pm.sh") + " is a symbolic link; the bundle's signed file list holds a file there.";
     }},
};

// Nothing of the bundle ran, and the log holds the refusal and the exit.
void expectRefusedBeforeAnythingRan(const SimHost& host, const std::string& first, const std::string& fix) {
    expectNoToolRan(host);
    // Not even a probe.
    const std::string log = host.log();
    EXPECT_FALSE(contains(log, "execCmd:")) << log;
    // The log must hold, in this order, the start line, the first line with "Error: " before it,
    // the fix line, and the exit with code 1.
    EXPECT_TRUE(hasInOrder(logMessages(log), {kStartLine, "Error: " + first, fix, "Exiting with code 1"})) << log;
    EXPECT_FALSE(fs::exists("/tmp/kel-helper-ran"));
    EXPECT_FALSE(fs::exists("/tmp/kel-pm-changed"));
}

// Each tamper gets its own host and bundle, so one case's damage cannot reach the next.
TEST(BundleFiles, UnattendedRunRefusesAChangedBundle) {
    for (const auto& c : kTampers) {
        SCOPED_TRACE(c.name);
        SimHost host;
        Bundle b;
        const std::string first = c.spoil(b);
        const RunResult r = host.exec({b.program(), "--install"}, kNoSudo);
        EXPECT_EQ(r.status, EXIT_FATAL);
        EXPECT_EQ(r.out, "");
        // Standard error holds exactly the two refusal lines, and standard output stays empty.
        EXPECT_EQ(r.err, first + "\n" + kDownloadAgain + "\n");
        expectRefusedBeforeAnythingRan(host, first, kDownloadAgain);
    }
}

TEST(BundleFiles, FullScreenRunRefusesAChangedBundle) {
    SimHost host;
    Bundle b;
    // This uses the tool-script case only; the message spans a wrapped dialog, hence the two lines
    // joined by a space and matched through waitForWords.
    const std::string first = kTampers[1].spoil(b);
    Tmux t(host.commandLine({}, kNoSudo, b.program()));
    ASSERT_TRUE(waitForWords(t, first + " " + kDownloadAgain)) << t.screen();
    EXPECT_TRUE(contains(t.screen(), "Error")) << t.screen();
    // The refusal comes before the welcome screen is ever drawn.
    EXPECT_FALSE(contains(t.screen(), "Welcome")) << t.screen();
    // Enter dismisses the error dialog, which ends the run.
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_FATAL);
    expectRefusedBeforeAnythingRan(host, first, kDownloadAgain);
}

TEST(BundleFiles, SignedBundleIsCheckedAndLogged) {
    SimHost host;
    const RunResult r = host.run({"--install"}, kNoSudo);
    EXPECT_EQ(r.status, EXIT_DONE) << r.err;
    EXPECT_EQ(r.err, "");
    // The count of lines in the shipped SHA256SUMS is the file count the log line must report.
    const std::string files = std::to_string(SimHost::lines(kBundle + "/SHA256SUMS").size());
    const std::vector<std::string> log = logMessages(host.log());
    const auto checked = std::find_if(log.begin(), log.end(), [&](const std::string& l) {
        // rfind with position 0 tests for a prefix only; the timestamp itself is not compared.
        return l.rfind("The bundle's file list SHA256SUMS is signed with key " + keyId(KEL_SIGNING_PUBLIC_KEY_FILE) +
                           " (trusted comment: timestamp:",
                       0) == 0 &&
            l.find("); its " + files + " files match.") != std::string::npos;
    });
    ASSERT_NE(checked, log.end()) << host.log();
    // Before the first probe.
    const auto firstCommand = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("execCmd:", 0) == 0;
    });
    // If no command was logged, firstCommand is end() and the check still passes, since checked
    // was found.
    EXPECT_LT(checked, firstCommand);
}

// A copy of the bundle without its list and signature, as older bundles are.
struct UnsignedBundle : Bundle {
    // Only the list and signature are removed; every other file is left as built.
    UnsignedBundle() {
        fs::remove(root + "/SHA256SUMS");
        fs::remove(root + "/SHA256SUMS.minisig");
    }
};

TEST(BundleFiles, UnsignedBundleRunsWithAWarningUnattended) {
    // With signatures required, this build refuses the bundle, so the warning path cannot be
    // reached.
    if (KEL_REQUIRE_SIGNATURE_BUILT)
        GTEST_SKIP() << "this build refuses unsigned bundles (KEL_REQUIRE_SIGNATURE=ON)";
    SimHost host;
    UnsignedBundle b;
    const RunResult r = host.exec({b.program(), "--install"}, kNoSudo);
    EXPECT_EQ(r.status, EXIT_DONE) << r.err;
    // Standard output as ever, for the scripts that read it.
    EXPECT_EQ(r.out, kWaitInstall + recommendation(kDefaultLeftOut) + kFinishInstall);
    EXPECT_EQ(r.err, kUnsignedLine + "\n");
    // The tool is called once, with the install arguments.
    EXPECT_EQ(host.cliCalls(), std::vector<std::string>{cliArgs("-i Manifest")});
    EXPECT_TRUE(hasInOrder(logMessages(host.log()), {"Unattended install mode.", kUnsignedLine, "installer-cli: exit 0"}));
}

TEST(BundleFiles, UnsignedBundleAsksInFullScreen) {
    if (KEL_REQUIRE_SIGNATURE_BUILT)
        GTEST_SKIP() << "this build refuses unsigned bundles (KEL_REQUIRE_SIGNATURE=ON)";
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // on the warning
        int status;
    };
    for (const Case& c : {Case{"Next goes on", {"Enter"}, EXIT_DONE},
                          Case{"Cancel, confirmed", {"Tab", "Enter"}, EXIT_CANCELLED}}) {
        SCOPED_TRACE(c.name);
        SimHost host;
        UnsignedBundle b;
        std::vector<std::string> env = kNoSudo;
        env.push_back("KEL_PM_CHECK_OUT=");
        Tmux t(host.commandLine({}, env, b.program()));
        ASSERT_TRUE(waitForWords(t, kUnsignedQuestion)) << t.screen();
        EXPECT_TRUE(contains(t.screen(), "Warning")) << t.screen();
        EXPECT_TRUE(contains(t.screen(), "Next >")) << t.screen();
        t.send(c.keys);
        if (c.status == EXIT_DONE) {
            ASSERT_TRUE(t.waitFor("Welcome to Kelvarin Installer!")) << t.screen();
            t.send({"Enter"});
            ASSERT_TRUE(t.waitFor("License Agreement")) << t.screen();
            ASSERT_TRUE(t.waitFor("Decline")) << t.screen();
            // BTab moves focus back from Decline to the button before it, which leads on to
            // completion.
            t.send({"BTab", "Enter"});
            ASSERT_TRUE(t.waitFor("Kelvarin Installation Completed")) << t.screen();
            t.send({"Enter"});
        } else {
            ASSERT_TRUE(t.waitFor("Are you sure you want to cancel?")) << t.screen();
            // BTab then Enter answers the confirmation so that the run ends cancelled.
            t.send({"BTab", "Enter"});
        }
        EXPECT_EQ(t.waitExit(), c.status);
        // The tool runs only when the run went on past the warning.
        EXPECT_EQ(host.cliCalls().size(), c.status == EXIT_DONE ? 1u : 0u);
        EXPECT_TRUE(hasInOrder(logMessages(host.log()), {kStartLine, kUnsignedLine}));
    }
}

TEST(BundleFiles, BuildThatRequiresASignatureRefusesAnUnsignedBundle) {
    // The same program as KEL_REQUIRE_SIGNATURE=ON builds it, in place of the bundle's.
    const std::string refusal =
        "This bundle has no signed file list (SHA256SUMS), and this installer runs only signed bundles.";
    const std::string fix = "Download the bundle again, as it is published, with its SHA256SUMS and SHA256SUMS.minisig.";
    {
        SimHost host;
        UnsignedBundle b;
        // The strict build replaces the bundle's program in this unsigned copy.
        fs::copy_file(KEL_STRICT_INSTALLER, b.program(), fs::copy_options::overwrite_existing);
        const RunResult r = host.exec({b.program(), "--install"}, kNoSudo);
        EXPECT_EQ(r.status, EXIT_FATAL);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, refusal + "\n" + fix + "\n");
        expectRefusedBeforeAnythingRan(host, refusal, fix);
    }
    {
        // A signed bundle it runs.
        SimHost host;
        Bundle b;
        fs::copy_file(KEL_STRICT_INSTALLER, b.program(), fs::copy_options::overwrite_existing);
        // Replacing the program no longer matches the signed list, so the copy is signed again
        // before it runs.
        resignBundle(b.root);
        const RunResult r = host.exec({b.program(), "--install"}, kNoSudo);
        EXPECT_EQ(r.status, EXIT_DONE) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(host.agentInstalled());
    }
}

}  // namespace
