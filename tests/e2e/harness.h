// Runs the real installer binary: as a child process with captured output,
// on the simulated host, or in a tmux terminal.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct RunResult {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv with stdin from /dev/null; env entries (KEY=VALUE) are added.
RunResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Runs argv with every standard stream on /dev/null (for programs that leave
// a daemon holding their output open); returns the exit status.
int runQuiet(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text, int mode = 0644);

// A fresh temporary directory, removed with everything in it on destruction.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// The installer runs a bundle's tools only if no one but root can change them,
// the folders from / down included. The built bundle lies wherever the
// repository was cloned, so each test process runs a copy of it in a fresh
// root-owned folder under /tmp (removed at exit): the tests pass wherever the
// clone sits. Files are hard links where the file system allows.
const std::string& trustedBundleCopy();

inline const std::string kBundle = trustedBundleCopy();
// The secret key the build signs its bundle with, and the tool it uses.
inline const std::string kSigningKey = KEL_SIGNING_SECRET_KEY;
inline const std::string kSignBundle = KEL_SIGN_BUNDLE;

// Writes the file list of a bundle copy again and signs it with the build's
// key: for a test that changes the bundle on purpose to show something else.
void resignBundle(const std::string& root);
inline const std::string kInstaller = kBundle + "/installer/install";
inline const std::string kSimhost = KEL_SIMHOST;
inline const std::string kScreenDriver = KEL_SCREEN_DRIVER;

// Lines of a log with the time stamp prefix removed; fails the test when an
// entry does not start with a well-formed stamp.
std::vector<std::string> logMessages(const std::string& log);

// Rounds of a race a test repeats: wanted, or fewer when KEL_RACE_REPEATS
// says so (the sanitizer stages; the plain build runs them all).
int raceRepeats(int wanted);

// Polls pred (a tool's record, a process, a file: anything outside the
// terminal's own waits) until it holds; false when the bound runs out.
template <typename Pred>
bool pollUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
