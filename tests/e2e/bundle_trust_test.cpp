// The installer on the simulated host runs the bundle's tools only if no one
// but root, or the user who started it through sudo, can change them: a
// bundle that others can change is refused before anything runs, in both
// modes, with the file, who can write it and the fix; shared folders with the
// sticky bit above the bundle (/tmp) and the sudo user's own bundle pass.
// The optional product checks guard their own tools as they start them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/state.h"
#include "bundle_copy.h"
#include "harness.h"
#include "install_texts.h"
#include "simhost.h"
#include "tmux.h"

using namespace kel;
namespace fs = std::filesystem;

namespace {

// The uid that the installer reports as user nobody (65534); the pass case sets SUDO_UID to the
// same number, so the two must stay equal.
constexpr uid_t kNobody = 65534;
// The first line the installer prints on stderr for every refusal; the log carries it after
// "Error: ".
const std::string kRefusal = "The installer runs the bundle's tools only if no one but root can change them.";
const std::string kUnpack = "To fix it, unpack the bundle as root into a folder that only root can write.";

// The two-line advice that follows a "can be written" problem; the path is pasted unquoted, so the
// expected text depends on paths without spaces.
std::string chmodFix(const std::string& path) {
    return "To fix it, run: chmod go-w " + path + "\nor unpack the bundle as root into a folder that only root can write.";
}

// Nothing of the bundle ran, and the log holds the refusal and the exit.
void expectRefusedBeforeAnythingRan(const SimHost& host, const std::string& problem) {
    expectNoToolRan(host);
    // The log is matched line by line, so only the problem's first line is sought: for "'X' can be
    // written by every user.\nTo fix it…" the search is "'X' can be written by every user.".
    EXPECT_TRUE(hasInOrder(logMessages(host.log()), {"Error: " + kRefusal, problem.substr(0, problem.find('\n')),
                                              "Exiting with code 1"}));
}

// One way to make a fresh bundle untrusted, paired with the exact report text it must produce.
struct Refusal {
    const char* name;
    // Spoils the bundle; returns the problem the installer must report.
    std::function<std::string(const Bundle&)> spoil;
};

// Shared by the unattended and full-screen tests, so both modes meet the same six spoilings and
// reports.
const std::vector<Refusal> kRefusals = {
    {"group-writable installation tool",
     [](const Bundle& b) {
         const std::string cli = b.root + "/installer-cli";
         // perm_options::add keeps the existing bits and adds group write only, so the group is
         // the only added writer; the report names that group, root (0).
         fs::permissions(cli, fs::perms::group_write, fs::perm_options::add);
         return "'" + cli + "' can be written by the group root (0).\n" + chmodFix(cli);
     }},
    {"world-writable installation tool",
     [](const Bundle& b) {
         const std::string cli = b.root + "/installer-cli";
         fs::permissions(cli, fs::perms::others_write, fs::perm_options::add);
         return "'" + cli + "' can be written by every user.\n" + chmodFix(cli);
     }},
    {"world-writable tool folder",
     [](const Bundle& b) {
         const std::string folder = b.root + "/installer";
         // Replaces the folder's mode with 0777; perms::all holds no sticky bit.
         fs::permissions(folder, fs::perms::all);
         return "'" + folder + "' can be written by every user.\n" + chmodFix(folder);
     }},
    {"bundle folder of another user",
     [](const Bundle& b) {
         // A failed chown is recorded as a failure, but the lambda still returns the problem, so
         // the run goes ahead.
         EXPECT_EQ(chown(b.root.c_str(), kNobody, kNobody), 0);
         return "'" + b.root + "' belongs to user nobody (65534).\n" + kUnpack;
     }},
    {"world-writable parent without the sticky bit",
     [](const Bundle& b) {
         // Makes the folder holding the bundle 0777 without the sticky bit, unlike /tmp, which
         // passes below.
         fs::permissions(b.dir.path, fs::perms::all);
         return "'" + b.dir.path + "' can be written by every user.\n" + chmodFix(b.dir.path);
     }},
    {"tool linked to a file outside the bundle",
     [](const Bundle& b) {
         const std::string cli = b.root + "/installer-cli";
         // The file is removed first because create_symlink fails when the path already exists.
         fs::remove(cli);
         fs::create_symlink(b.outside + "/installer-cli", cli);
         return "'" + cli + "' is a symbolic link that leads out of the bundle.\n" + kUnpack;
     }},
};

TEST(BundleTrust, UnattendedRunRefusesBeforeAnythingRuns) {
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(c.name);
        SimHost host;
        Bundle b;
        // The spoiling happens before the run, so the check at start-up already sees it.
        const std::string problem = c.spoil(b);
        const RunResult r = host.exec({b.program(), "--install"}, kNoSudo);
        EXPECT_EQ(r.status, EXIT_FATAL);
        EXPECT_EQ(r.out, "");
        // stderr holds the refusal line and then the whole problem, fix included, each ending with
        // a newline.
        EXPECT_EQ(r.err, kRefusal + "\n" + problem + "\n");
        expectRefusedBeforeAnythingRan(host, problem);
    }
}

TEST(BundleTrust, FullScreenRunRefusesBeforeAnythingRuns) {
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(c.name);
        SimHost host;
        Bundle b;
        const std::string problem = c.spoil(b);
        Tmux t(host.commandLine({}, kNoSudo, b.program()));
        // Fails the case at once if the refusal never shows, since the checks after it read the
        // screen.
        ASSERT_TRUE(waitForWords(t, kRefusal + " " + problem)) << t.screen();
        EXPECT_TRUE(contains(t.screen(), "Error")) << t.screen();
        // No welcome screen means the refusal came before the first screen was drawn.
        EXPECT_FALSE(contains(t.screen(), "Welcome")) << t.screen();
        // Enter dismisses the error screen; only then does the process exit with the fatal code.
        t.send({"Enter"});
        EXPECT_EQ(t.waitExit(), EXIT_FATAL);
        expectRefusedBeforeAnythingRan(host, problem);
    }
}

// A bundle layout that must be accepted, with extra environment entries for the run.
struct Pass {
    const char* name;
    std::function<void(const Bundle&)> prepare;
    std::vector<std::string> env;
};

// The first case leaves the fresh bundle as it is; it passes with its parent folders as they are.
const std::vector<Pass> kPasses = {
    {"bundle under /tmp", [](const Bundle&) {}, kNoSudo},
    {"bundle of the sudo user",
     [](const Bundle& b) {
         // lchown changes links themselves, not their targets; the walk skips its start folder, so
         // the root is chowned on the next line.
         for (const auto& entry : fs::recursive_directory_iterator(b.root))
             EXPECT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
         // With SUDO_UID=65534 the bundle's owner is the sudo user, which the installer accepts.
         EXPECT_EQ(chown(b.root.c_str(), kNobody, kNobody), 0);
     },
     {"SUDO_UID=65534"}},
};

TEST(BundleTrust, TrustedBundlesInstallUnattended) {
    for (const auto& c : kPasses) {
        SCOPED_TRACE(c.name);
        SimHost host;
        Bundle b;
        c.prepare(b);
        const RunResult r = host.exec({b.program(), "--install"}, c.env);
        EXPECT_EQ(r.status, EXIT_DONE) << r.err;
        // Exactly one tool call, the install of Manifest, shows the run went through once.
        EXPECT_EQ(host.cliCalls(), std::vector<std::string>{cliArgs("-i Manifest")});
        EXPECT_TRUE(host.agentInstalled());
        EXPECT_FALSE(contains(host.log(), kRefusal));
    }
}

TEST(BundleTrust, TrustedBundlesInstallInFullScreen) {
    for (const auto& c : kPasses) {
        SCOPED_TRACE(c.name);
        SimHost host;
        Bundle b;
        c.prepare(b);
        // No missing packages: welcome, licence, the run, the finish screen.
        std::vector<std::string> env = c.env;
        env.push_back("KEL_PM_CHECK_OUT=");
        Tmux t(host.commandLine({}, env, b.program()));
        ASSERT_TRUE(t.waitFor("Welcome to Kelvarin Installer!")) << t.screen();
        t.send({"Enter"});
        ASSERT_TRUE(t.waitFor("License Agreement")) << t.screen();
        ASSERT_TRUE(t.waitFor("Decline")) << t.screen();
        // Once Decline is drawn, BTab moves the focus back one step before Enter, and the run goes
        // on to the finish screen.
        t.send({"BTab", "Enter"});
        ASSERT_TRUE(t.waitFor("Kelvarin Installation Completed")) << t.screen();
        t.send({"Enter"});
        EXPECT_EQ(t.waitExit(), EXIT_DONE);
        EXPECT_EQ(host.cliCalls(), std::vector<std::string>{cliArgs("-i Manifest")});
        EXPECT_TRUE(host.agentInstalled());
    }
}

TEST(BundleTrust, OptionalChecksRefuseToolsOthersCanChange) {
    const struct {
        const char* check;  // screen driver scene
        const char* tool;   // relative to the bundle
        std::vector<std::string> host;
    } cases[] = {
        {"check_hardware_virtualization", "installer/cpu_check", {}},
        {"check_conflicts", "installer/conflict_check", {}},
        {"check_running_halcrest", "InstallationCheck", {"HLC=yes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        // Host settings per case; HLC=yes sets up the host for the halcrest check to start its
        // tool.
        SimHost host(c.host);
        Bundle b;
        const std::string tool = b.root + "/" + c.tool;
        fs::permissions(tool, fs::perms::others_write, fs::perm_options::add);
        const std::string script =
            "cd " + shellQuote(b.root) + " && exec " + shellQuote(kScreenDriver) + " --plain " + c.check;
        // An empty SUDO_UID leaves no sudo user whose ownership could be accepted.
        const RunResult r = host.exec({"sh", "-c", script}, {"SUDO_UID=", "KEL_LOG=" + kLogPath});
        EXPECT_EQ(r.status, EXIT_FATAL) << r.out << r.err;
        EXPECT_EQ(r.err, kRefusal + "\n'" + tool + "' can be written by every user.\n" + chmodFix(tool) + "\n");
        // No tool records: the check refused its writable tool before starting it.
        EXPECT_EQ(toolRecords(host), std::vector<std::string>{});
    }
}

}  // namespace
