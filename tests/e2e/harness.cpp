/*
 * Runs the installer and its helper tools as child processes and gives tests scratch folders and
 * stamp-free log lines. runProcess forks, points stdin at /dev/null and stdout and stderr at
 * pipes, drains both pipes with poll until each reaches end of file, then reaps the child and
 * turns its wait status into one number. runQuiet does the same with no capture. The bundle copy
 * is built once per test process in a function-local static, and its destructor removes it at
 * exit. raceRepeats lets the environment shorten repeated races.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

// In a forked child: adds env and runs argv; never returns.
[[noreturn]] void execWith(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // putenv keeps the pointer rather than a copy; the strings stay alive because execvp replaces
    // the process before the vector could be destroyed.
    for (const auto& kv : env)
        putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execvp searches PATH for argv[0], so callers may pass bare names such as "setpriv" or
    // "bash".
    execvp(args[0], args.data());
    // _exit rather than exit, so the forked copy runs none of the parent's atexit handlers and
    // flushes no copied stdio buffers; the parent then sees status 127.
    _exit(127);
}

}  // namespace

RunResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec: a program that another thread starts meanwhile must
    // not keep this one's pipes open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    // dup2 copies do not carry O_CLOEXEC, so descriptors 1 and 2 survive exec while the original
    // pipe ends close with it.
    if (pid == 0) {
        // A program that reads its input sees end of file at once instead of waiting for a
        // terminal.
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execWith(argv, env);
    }
    // The parent must drop its write ends, or read would never return end of file while the parent
    // itself still held a writer.
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    // Both pipes are read as data arrives: reading one to its end first could deadlock once the
    // child filled the other pipe's buffer and blocked.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    while (open_fds > 0) {
        // A timeout of -1 waits without bound; if poll fails, the loop ends and the output read so
        // far is kept.
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are taken as readable too, so a closed writer leads to the read
            // that returns 0; poll ignores entries whose fd is negative.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            // A result of 0 (end of file) or -1 (error) closes that stream and takes it out of the
            // count.
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // One number for both ends: exit(3) gives 3, and death by SIGKILL (9) gives 128 + 9 = 137, the
    // same convention a shell uses.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// With no pipes to drain, a daemon that inherits and keeps these descriptors cannot hold up the
// wait; one O_RDWR descriptor serves all three streams.
int runQuiet(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execWith(argv, env);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file that cannot be opened reads as an empty string, which the tests rely on for absent logs.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& text, int mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, before chmod, and chmod sets
    // the mode whatever the umask was.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

const std::string& trustedBundleCopy() {
    namespace fs = std::filesystem;
    // A function-local static is built once, on first call, even when threads race to it; kBundle
    // calls this during static initialisation.
    static const struct Copy {
        std::string dir;
        std::string bundle;
        Copy() {
            char tmpl[] = "/tmp/kel-bundle.XXXXXX";
            // If no folder can be made, the built bundle is used where it lies and dir stays
            // empty, so the destructor removes nothing.
            if (!mkdtemp(tmpl)) {
                bundle = KEL_BUNDLE_DIR;
                return;
            }
            dir = tmpl;
            // Readable by all, as the built bundle is: some cases run it as another user.
            fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
            bundle = dir + "/bundle";
            const fs::path from = KEL_BUNDLE_DIR;
            fs::create_directory(bundle);
            // The iterator yields a directory before its contents, so each folder exists before
            // its files are linked into it; symbolic links are copied as links, not followed.
            for (const auto& entry : fs::recursive_directory_iterator(from)) {
                const fs::path to = bundle / fs::relative(entry.path(), from);
                std::error_code ec;
                if (entry.is_symlink())
                    fs::copy_symlink(entry.path(), to);
                else if (entry.is_directory())
                    fs::create_directory(to);
                else if (fs::create_hard_link(entry.path(), to, ec); ec)
                    fs::copy_file(entry.path(), to);
            }
            // A checkout under umask 002 leaves group write on everything.
            for (const auto& entry : fs::recursive_directory_iterator(bundle))
                if (!entry.is_symlink())
                    fs::permissions(entry.path(), fs::perms::group_write | fs::perms::others_write,
                                    fs::perm_options::remove);
            // Set last, so the top folder ends as 0755 whatever the removal loop before it did.
            fs::permissions(bundle, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        }
        // Runs at program exit; the error_code form keeps a failed removal from throwing out of a
        // destructor.
        ~Copy() {
            std::error_code ec;
            if (!dir.empty())
                fs::remove_all(dir, ec);
        }
    } copy;
    return copy.bundle;
}

int raceRepeats(int wanted) {
    const char* env = std::getenv("KEL_RACE_REPEATS");
    // Examples with wanted = 5: KEL_RACE_REPEATS=2 gives 2; "0" or text that is not a number gives
    // atoi 0, raised to 1; "9" is capped at 5.
    return env ? std::min(wanted, std::max(1, std::atoi(env))) : wanted;
}

void resignBundle(const std::string& root) {
    // ASSERT_ macros in a void helper return only from this function; the caller goes on unless it
    // checks for a fatal failure.
    ASSERT_FALSE(kSigningKey.empty()) << "the build signs nothing: configure it with KEL_SIGNING_KEY";
    const RunResult r = runProcess({"bash", kSignBundle, kSigningKey, root});
    ASSERT_EQ(r.status, 0) << r.err;
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/kel-test.XXXXXX";
    // mkdtemp fills in the X's in place and returns the buffer, which is copied into path.
    path = mkdtemp(tmpl);
}

TempDir::~TempDir() {
    // A program that outlives its test by a moment (one that lost its
    // terminal writes its last log line as it ends) may add a file while the
    // folder is being removed: try again until it is gone.
    for (int tries = 0; tries < 20; ++tries) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (!std::filesystem::exists(path, ec))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<std::string> logMessages(const std::string& log) {
    // Matches a prefix of the form YYYY-MM-DDTHH:MM:SS+HHMM followed by ": "; since each line is
    // searched on its own, ^ anchors at that line's start.
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}: )");
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // Example: "<stamp>: Exiting with code 2" becomes "Exiting with code 2"; a line with no
        // stamp is kept whole.
        if (std::regex_search(line, m, stamp))
            lines.push_back(m.suffix());
        else
            lines.push_back(line);
    }
    return lines;
}
