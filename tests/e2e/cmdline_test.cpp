// Command-line handling of the real binary: texts to the byte, exit codes,
// and that nothing is logged before the root check.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/state.h"
#include "harness.h"
#include "install_texts.h"

namespace {

// The version text comes from the build definition, so the expected line is assembled from it
// rather than written out.
const std::string kVersion = KEL_VERSION;

using kel::kUsage;

// The exact text for -v and --version, final newline included; the cases expect it on stderr with
// stdout empty.
const std::string kVersionLine = "Kelvarin installation " + kVersion + "\n";

// Runs the installer as an unprivileged user when asked; the log goes to a
// temporary directory anyone may write to.
struct CmdLine : ::testing::Test {
    TempDir dir;
    std::string logPath() const { return dir.path + "/install.log"; }
    // mkdtemp makes the folder for its owner only; opening it to everyone lets a run as uid 65534
    // create its log file here.
    void SetUp() override { std::filesystem::permissions(dir.path, std::filesystem::perms::all); }
    // With asNobody the installer starts through setpriv as uid and gid 65534 with no
    // supplementary groups, and "--" ends setpriv's own options. Example: run({"-v"}, true)
    // executes setpriv --reuid=65534 --regid=65534 --clear-groups -- <installer> -v.
    RunResult run(std::vector<std::string> args, bool asNobody = false) {
        std::vector<std::string> argv;
        if (asNobody)
            argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        argv.push_back(kInstaller);
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv);
    }
};

struct TextCase {
    std::vector<std::string> args;
    bool asNobody;
    int status;
    std::string err;
};

TEST_F(CmdLine, VersionAndHelpTextsAreExactForAnyUser) {
    // The last two cases ask for help and version together: the version line wins whichever comes
    // first, and root and uid 65534 get the same answer.
    const std::vector<TextCase> cases = {
        {{"--version"}, false, EXIT_DONE, kVersionLine},
        {{"-v"}, true, EXIT_DONE, kVersionLine},
        {{"--help"}, false, EXIT_DONE, kUsage},
        {{"-h"}, true, EXIT_DONE, kUsage},
        {{"--help", "--version"}, true, EXIT_DONE, kVersionLine},
        {{"-h", "-v"}, false, EXIT_DONE, kVersionLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.asNobody ? " as nobody" : " as root"));
        const RunResult r = run(c.args, c.asNobody);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CmdLine, ErrorsExitWithTwoAndLogNothing) {
    const std::string prog = kInstaller;
    // Each message starts with the path the program was run by, so kInstaller is the prefix.
    const std::string both = prog + ": unattended installing and unattended removal cannot be performed simultaneosly.\n";
    const std::string logOpt = "--log-path=" + logPath();
    // --install with --remove always gets the same message, even next to --version, --check or
    // --json. Each case passes --log-path, so a log written anyway would be found.
    const std::vector<TextCase> cases = {
        {{"--install", "--remove", logOpt}, false, EXIT_USAGE, both},
        {{"-r", "-i", logOpt}, false, EXIT_USAGE, both},
        {{"--version", "--install", "--remove", logOpt}, false, EXIT_USAGE, both},
        {{"--bogus", logOpt}, false, EXIT_USAGE, prog + ": bad argument --bogus: unknown option\n" + kUsage},
        {{"stray", "--install", logOpt}, false, EXIT_USAGE, prog + ": bad argument stray\n" + kUsage},
        {{"--log-path"}, false, EXIT_USAGE, prog + ": bad argument --log-path: missing argument\n" + kUsage},
        {{"--json", logOpt}, false, EXIT_USAGE, prog + ": --json goes only with --check.\n"},
        {{"--install", "--json", logOpt}, false, EXIT_USAGE, prog + ": --json goes only with --check.\n"},
        {{"--check", "--install", "--remove", logOpt}, false, EXIT_USAGE, both},
        {{"--check", "--json", "-r", "-i", logOpt}, false, EXIT_USAGE, both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const RunResult r = run(c.args, c.asNobody);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(logPath()));
    }
}

// Unlike the usage errors above, this refusal comes after the log is opened, and the one line
// written there is the exit line.
TEST_F(CmdLine, NonRootIsRefusedAndOnlyTheExitIsLogged) {
    const RunResult r = run({"--install", "--log-path=" + logPath()}, true);
    EXPECT_EQ(r.status, EXIT_USAGE);
    EXPECT_EQ(r.err, kInstaller + " can be run only as root\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(logMessages(readFile(logPath())), std::vector<std::string>{"Exiting with code 2"});
}

}  // namespace
