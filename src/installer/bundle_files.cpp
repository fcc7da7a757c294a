/*
 * Checks the bundle folder, the current directory, against its signed file list. The list and its
 * minisign signature are read from the root and the signature is checked with the installer's
 * built-in key. Only then is the list parsed. Every folder is walked in name order, and each
 * regular file is hashed and compared with its listed SHA-256; a listed path never reached counts
 * as missing. Check holds the shared state (listed digests, seen paths, one reused hash buffer,
 * the verdict), and each failing step stores its problem and returns false, which stops the walk
 * at once. bundle_files_result turns the verdict into a CheckResult, and check_bundle_files ends
 * the run or warns.
 */
#include "installer/bundle_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "common/state.h"
#include "exec/hashing.h"
#include "exec/log.h"
#include "exec/text.h"
#include "installer/bundle_trust.h"
#include "installer/exit_path.h"
#include "installer/file_list.h"
#include "ui/dialogs.h"
#include "signing_key.h"

namespace {

// Far more than a list of any bundle needs; minisign reads less than this
// of a signature file.
constexpr off_t kListLimit = 64 << 20;
// A signature file longer than 16 KiB, or a list longer than 64 MiB, is reported as unreadable
// with EFBIG by read_root_file.
constexpr off_t kSignatureLimit = 16 << 10;

// A descriptor closed with its owner.
struct Fd {
    // -1 means nothing to close; copying is deleted so each descriptor is closed exactly once.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

// What stands at a name where the list expects a regular file.
enum class Found { Regular, Missing, Link, NotRegular, Unreadable };

struct Opened {
    Found found = Found::Missing;
    int error = 0;  // Unreadable
    struct stat st {};
};

// Opens name in dir without following a link, as the regular file it was
// when looked at (fd), or says what is there instead.
Opened open_regular(int dir, const char* name, int& fd) {
    Opened o;
    fd = -1;
    // AT_SYMLINK_NOFOLLOW reports a link as itself; ENOENT gives Missing, any other failure
    // Unreadable, and errno is kept for the message.
    if (fstatat(dir, name, &o.st, AT_SYMLINK_NOFOLLOW) != 0) {
        o.found = errno == ENOENT ? Found::Missing : Found::Unreadable;
        o.error = errno;
        return o;
    }
    if (S_ISLNK(o.st.st_mode)) {
        o.found = Found::Link;
        return o;
    }
    if (!S_ISREG(o.st.st_mode)) {
        o.found = Found::NotRegular;
        return o;
    }
    // O_NONBLOCK: something put there since is not waited for.
    fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The opened descriptor is compared with the earlier fstatat by inode and device, so a file
    // swapped in between the two calls is reported as NotRegular rather than hashed; O_NOFOLLOW
    // makes openat fail on a link put there since.
    struct stat now {};
    if (fd < 0 || fstat(fd, &now) != 0) {
        o.found = Found::Unreadable;
        o.error = errno;
        return o;
    }
    if (!S_ISREG(now.st_mode) || now.st_ino != o.st.st_ino || now.st_dev != o.st.st_dev) {
        o.found = Found::NotRegular;
        return o;
    }
    o.found = Found::Regular;
    return o;
}

std::string download_again() {
    return _("The bundle is damaged or was changed after it was signed. Download the bundle again and unpack it as "
             "root into a new folder.");
}

// What a name holds instead of the regular file the list expects.
std::string not_as_listed(const std::string& shown, const Opened& o) {
    // Unreadable (and Regular, should it come here) gets the generic text with strerror of
    // o.error.
    switch (o.found) {
    case Found::Missing:
        return bfmt(TEXT_BUF, _("'%s' is missing from the bundle."), shown.c_str());
    case Found::Link:
        return bfmt(TEXT_BUF, _("'%s' is a symbolic link; the bundle's signed file list holds a file there."),
                    shown.c_str());
    case Found::NotRegular:
        return bfmt(TEXT_BUF, _("'%s' is not a regular file; the bundle's signed file list holds a file there."),
                    shown.c_str());
    case Found::Unreadable:
    case Found::Regular:
        break;
    }
    return bfmt(TEXT_BUF, _("'%s' cannot be read: %s"), shown.c_str(), std::strerror(o.error));
}

// listed maps each path from the list, relative to the root, to its digest; seen gathers the paths
// actually hashed; buffer is reused by sha256_of_fd for every file.
struct Check {
    std::string root;  // the bundle's real path, for messages
    uid_t trusted = 0;
    std::map<std::string, Sha256> listed;
    std::set<std::string> seen;
    std::vector<unsigned char> buffer;
    BundleFilesVerdict verdict;

    std::string shown(const std::string& path) const {
        // For a root of "/" no second slash is added, so the text reads "/a", not "//a".
        return (root == "/" ? root : root + "/") + escaped_path(path);
    }

    // Always returns false, so a failing step can return its result directly.
    bool damaged(std::string problem) {
        verdict.state = BundleFiles::Damaged;
        verdict.problem = std::move(problem);
        return false;
    }

    bool unreadable(const std::string& what, int err) {
        return damaged(bfmt(TEXT_BUF, _("'%s' cannot be read: %s"), what.c_str(), std::strerror(err)));
    }

    // A folder below the root by its path ("a/b/"), the root by "".
    std::string shown_folder(const std::string& prefix) const {
        // "a/b/" loses its trailing slash and is shown as root/a/b.
        return prefix.empty() ? root : shown(prefix.substr(0, prefix.size() - 1));
    }

    // Only root (or trusted) may change what was hashed until it is used.
    bool trusted_entry(const std::string& path, const struct stat& st) {
        std::string problem = bundle_entry_problem(path.empty() ? root : shown(path), st, trusted);
        if (problem.empty())
            return true;
        // Writable rather than Damaged, so bundle_files_result explains that only root may change
        // the files.
        verdict.state = BundleFiles::Writable;
        verdict.problem = std::move(problem);
        return false;
    }

    // Whether the list holds path itself or something below it.
    bool listed_at_or_below(const std::string& path) const {
        // Looks only at the first key not less than path: true when that key equals path or starts
        // with path followed by '/'.
        const auto it = listed.lower_bound(path);
        return it != listed.end() &&
            (it->first == path || (it->first.compare(0, path.size(), path) == 0 && it->first[path.size()] == '/'));
    }

    bool file(int dir, const std::string& name, const std::string& path) {
        const auto entry = listed.find(path);
        // A regular file that the list does not name is refused before it is even opened.
        if (entry == listed.end())
            return damaged(bfmt(TEXT_BUF, _("'%s' is not in the bundle's signed file list."), shown(path).c_str()));
        int raw = -1;
        const Opened o = open_regular(dir, name.c_str(), raw);
        // Fd takes the descriptor on every outcome, since open_regular can leave one open while
        // reporting NotRegular.
        const Fd fd(raw);
        if (o.found != Found::Regular)
            return damaged(not_as_listed(shown(path), o));
        // The ownership check uses the stat taken before opening, which the inode comparison tied
        // to this descriptor.
        if (!trusted_entry(path, o.st))
            return false;
        Sha256 digest;
        if (const int err = sha256_of_fd(fd.fd, digest, buffer); err != 0)
            return unreadable(shown(path), err);
        if (digest != entry->second)
            return damaged(bfmt(TEXT_BUF, _("'%s' differs from the bundle's signed file list."), shown(path).c_str()));
        // missing() later reports any listed path that never got here.
        seen.insert(path);
        return true;
    }

    // Every entry of the folder open at dir (taken over), in name order.
    bool walk(int dir, const std::string& prefix) {
        // On success fdopendir owns dir and closedir closes it; on failure it is closed here, so
        // walk always consumes the descriptor it is given.
        DIR* d = fdopendir(dir);
        if (!d) {
            const int err = errno;
            close(dir);
            return unreadable(shown_folder(prefix), err);
        }
        std::vector<std::string> names;
        for (;;) {
            // readdir returns null both at the end and on error; only errno, cleared before each
            // call, tells the two apart.
            errno = 0;
            const dirent* e = readdir(d);
            if (!e)
                break;
            const std::string name = e->d_name;
            // At the root the list and its signature are skipped: they are checked by the
            // signature, not by the list.
            if (name != "." && name != ".." && !(prefix.empty() && (name == FILE_LIST || name == FILE_LIST_SIGNATURE)))
                names.push_back(name);
        }
        if (errno != 0) {
            const int err = errno;
            closedir(d);
            return unreadable(shown_folder(prefix), err);
        }
        // Sorting makes the first problem reported the same on every run, whatever order readdir
        // gives.
        std::sort(names.begin(), names.end());
        bool ok = true;
        for (const auto& name : names) {
            // Stops at the first failing entry; dirfd(d) stays valid until the closedir below.
            if (!(ok = entry(dirfd(d), name, prefix + name)))
                break;
        }
        closedir(d);
        return ok;
    }

    bool entry(int dir, const std::string& name, const std::string& path) {
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return unreadable(shown(path), errno);
        if (S_ISREG(st.st_mode))
            return file(dir, name, path);
        if (S_ISDIR(st.st_mode)) {
            // A listed path that turned out to be a folder is damaged, as the list names only
            // regular files.
            if (listed.count(path))
                return damaged(not_as_listed(shown(path), Opened{Found::NotRegular, 0, st}));
            if (!trusted_entry(path, st))
                return false;
            // O_NOFOLLOW with O_DIRECTORY fails if the folder was replaced by a link since
            // fstatat; walk then owns sub.
            const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                return unreadable(shown(path), errno);
            return walk(sub, path + "/");
        }
        // A link or a special file: the list holds regular files only, and
        // reaches them through real folders.
        if (listed_at_or_below(path))
            return damaged(not_as_listed(shown(path), Opened{S_ISLNK(st.st_mode) ? Found::Link : Found::NotRegular, 0, st}));
        // A link or special file that nothing in the list names is reported as an unlisted entry.
        return damaged(bfmt(TEXT_BUF, _("'%s' is not in the bundle's signed file list."), shown(path).c_str()));
    }

    // Reads name at the bundle root, a regular file of at most limit bytes.
    std::optional<std::string> read_root_file(int dir, const char* name, off_t limit) {
        int raw = -1;
        Opened o = open_regular(dir, name, raw);
        const Fd fd(raw);
        if (o.found != Found::Regular) {
            damaged(not_as_listed(shown(name), o));
            return std::nullopt;
        }
        if (!trusted_entry(name, o.st))
            return std::nullopt;
        std::string text;
        char chunk[65536];
        // Reads in 64 KiB chunks and retries on EINTR; a read of 0 ends the file.
        for (;;) {
            const ssize_t n = read(fd.fd, chunk, sizeof chunk);
            if (n == 0)
                return text;
            if (n < 0 && errno == EINTR)
                continue;
            // The size is checked before appending, so text never grows past limit; for example 64
            // MiB of list plus one more byte fails with EFBIG.
            if (n < 0 || static_cast<off_t>(text.size()) + n > limit) {
                o.found = Found::Unreadable;
                o.error = n < 0 ? errno : EFBIG;
                damaged(not_as_listed(shown(name), o));
                return std::nullopt;
            }
            text.append(chunk, static_cast<std::size_t>(n));
        }
    }

    bool signature(const std::string& list, const std::string& sig, const SigningKey& key) {
        // The signature file's text is checked against the exact bytes of the list.
        const SignatureVerdict v = verify_signature(sig, list, key);
        switch (v.check) {
        case SignatureCheck::Verified:
            // The key id and trusted comment are kept only for the log line written on success.
            verdict.key_id = key_id_text(v.key_id);
            verdict.trusted_comment = v.trusted_comment;
            return true;
        case SignatureCheck::Malformed:
            return damaged(bfmt(TEXT_BUF, _("'%s' is damaged: it is not a whole minisign signature."),
                                shown(FILE_LIST_SIGNATURE).c_str()));
        case SignatureCheck::OtherKey:
            return damaged(bfmt(TEXT_BUF, _("'%s' is signed with the key %s, not with the installer's key %s."),
                                shown(FILE_LIST_SIGNATURE).c_str(), key_id_text(v.key_id).c_str(),
                                key_id_text(key.id).c_str()));
        // Invalid falls through to the does-not-match message after the switch.
        case SignatureCheck::Invalid:
            break;
        }
        return damaged(bfmt(TEXT_BUF, _("'%s' does not match its signature '%s'."), shown(FILE_LIST).c_str(),
                            shown(FILE_LIST_SIGNATURE).c_str()));
    }

    bool list(const std::string& text) {
        const FileList parsed = parse_file_list(text);
        const std::string file = shown(FILE_LIST);
        switch (parsed.error) {
        case ListError::None:
            break;
        case ListError::NotAChecksumLine:
            return damaged(bfmt(TEXT_BUF, _("'%s' is not a list of sha256sum: line %zu is not a checksum line."),
                                file.c_str(), parsed.line));
        case ListError::PathOutside:
            return damaged(bfmt(TEXT_BUF, _("'%s' names a file outside the bundle, on line %zu."), file.c_str(),
                                parsed.line));
        case ListError::Twice:
            return damaged(bfmt(TEXT_BUF, _("'%s' names a file twice, on line %zu."), file.c_str(), parsed.line));
        }
        // Duplicate paths were already refused as Twice, so each emplace adds a new key.
        for (const auto& f : parsed.files)
            listed.emplace(f.path, f.digest);
        return true;
    }

    // Map order means the alphabetically first missing path is the one reported.
    bool missing() {
        for (const auto& [path, digest] : listed)
            if (!seen.count(path))
                return damaged(bfmt(TEXT_BUF, _("'%s' is missing from the bundle."), shown(path).c_str()));
        return true;
    }
};

// Whether name stands at the bundle root, as anything.
bool present(int dir, const char* name) {
    struct stat st;
    // Any fstatat failure other than ENOENT also counts as present, so read_root_file later
    // reports why the entry cannot be read.
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

BundleFilesVerdict check_bundle_files_at(const std::string& root, const SigningKey& key, uid_t trusted) {
    Check c;
    c.trusted = trusted;
    char real[PATH_MAX];
    // realpath resolves links and ".." once, so messages and the open use the real folder; if it
    // fails the given path is used as is.
    c.root = realpath(root.c_str(), real) ? real : root;
    const int dir = open(c.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        c.unreadable(c.root, errno);
        return c.verdict;
    }
    const Fd root_fd(dir);
    struct stat st;
    if (fstat(dir, &st) != 0) {
        c.unreadable(c.root, errno);
        return c.verdict;
    }
    // The root folder itself must pass the ownership check before anything inside it is read.
    if (!c.trusted_entry("", st))
        return c.verdict;
    // With neither file present, the verdict is returned as constructed, with no problem set.
    if (!present(dir, FILE_LIST) && !present(dir, FILE_LIST_SIGNATURE))
        return c.verdict;
    // A signature without a list is not handled here; read_root_file then reports the list as
    // missing.
    if (present(dir, FILE_LIST) && !present(dir, FILE_LIST_SIGNATURE)) {
        c.damaged(bfmt(TEXT_BUF, _("'%s' has no signature: '%s' is missing."), c.shown(FILE_LIST).c_str(),
                       c.shown(FILE_LIST_SIGNATURE).c_str()));
        return c.verdict;
    }
    const std::optional<std::string> list = c.read_root_file(dir, FILE_LIST, kListLimit);
    if (!list)
        return c.verdict;
    const std::optional<std::string> sig = c.read_root_file(dir, FILE_LIST_SIGNATURE, kSignatureLimit);
    // The signature is verified before the list is parsed, so no path or digest from an unsigned
    // list is ever used.
    if (!sig || !c.signature(*list, *sig, key) || !c.list(*list))
        return c.verdict;
    // walk closes the descriptor it gets, while root_fd closes dir, so the walk needs its own
    // copy.
    const int walked = dup(dir);
    if (walked < 0) {
        c.unreadable(c.root, errno);
        return c.verdict;
    }
    if (!c.walk(walked, "") || !c.missing())
        return c.verdict;
    c.verdict.state = BundleFiles::Verified;
    // files counts the regular files hashed, which equals the list's size once missing() passed.
    c.verdict.files = c.seen.size();
    return c.verdict;
}

CheckResult bundle_files_result(bool require_signature, bool show_status) {
    // The key text is parsed on each call; a key that does not parse refuses the run rather than
    // skipping the check.
    const std::optional<SigningKey> key = parse_signing_key(SIGNING_PUBLIC_KEY);
    // getcwd with a null buffer allocates the path, which is freed on both paths below.
    char* cwd = getcwd(nullptr, 0);
    if (!key || !cwd) {
        std::free(cwd);
        return check_refused(EXIT_FATAL, _("The installer cannot check the bundle's files: its signing key or its "
                                           "folder cannot be read."));
    }
    const std::string root = cwd;
    std::free(cwd);

    if (show_status)
        ui::winStatus(40, 3, _("Checking the bundle"), _("Checking the bundle's files..."));
    // The uid passed as trusted comes from sudo_user().
    const BundleFilesVerdict v = check_bundle_files_at(root, *key, sudo_user());
    if (show_status)
        ui::winStatusStop();

    switch (v.state) {
    case BundleFiles::Verified:
        write_log("The bundle's file list %s is signed with key %s (trusted comment: %s); its %zu files match.\n",
                  FILE_LIST, v.key_id.c_str(), v.trusted_comment.c_str(), v.files);
        return check_ok();
    case BundleFiles::Damaged:
        // A damaged bundle's message is followed by the advice to download it again.
        return check_refused(EXIT_FATAL, v.problem + "\n" + download_again());
    case BundleFiles::Writable:
        return check_refused(EXIT_FATAL,
                             std::string(_("The installer uses the bundle's files only if no one but root can change "
                                           "them.")) +
                                 "\n" + v.problem);
    case BundleFiles::Unsigned:
        break;
    }
    // With no list and no signature, require_signature decides between refusing and a warning.
    if (require_signature)
        return check_refused(EXIT_FATAL,
                             std::string(_("This bundle has no signed file list (SHA256SUMS), and this installer runs "
                                           "only signed bundles.")) +
                                 "\n" +
                                 _("Download the bundle again, as it is published, with its SHA256SUMS and "
                                   "SHA256SUMS.minisig."));
    return check_warning(
        _("Warning: this bundle has no signed file list (SHA256SUMS); its files are not checked."));
}

void check_bundle_files(bool require_signature) {
    // Unattended runs say nothing while they check.
    const CheckResult result = bundle_files_result(require_signature, !unattended);
    // Refusals are handed to end_if_refused first; only a Warning goes on to be logged and shown.
    end_if_refused(result);
    if (result.verdict != CheckVerdict::Warning)
        return;
    write_log("%s\n", result.message.c_str());
    if (unattended) {
        print_line(stderr, result.message.c_str());
        return;
    }
    // A zero from scrChoise cancels the run with EXIT_CANCELLED; any other answer goes on.
    if (ui::scrChoise(_("Warning"),
                  _("This bundle has no signed file list (SHA256SUMS), so the installer cannot check that its files "
                    "are the ones that were shipped.\n\nGo on only if you trust where the bundle came from."),
                  1, 0) == 0)
        insExit(EXIT_CANCELLED);
}
