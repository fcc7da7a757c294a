// Interactive runs of the real installer in a terminal (tmux, 80x24) on the
// simulated host: the whole road of an installation, the action question
// over an installed agent, and the questions that can repeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/state.h"
#include "install_texts.h"
#include "simhost.h"
#include "tmux.h"

using namespace kel;

namespace {

const char* const kWelcome = "Welcome to Kelvarin Installer!";

// The licence starts with the focus on " Decline ": move to " Accept ".
void acceptLicence(Tmux& t) {
    // Waiting for the button row as well as the title means the keys are sent only once the
    // licence's buttons are drawn.
    ASSERT_TRUE(t.waitFor("License Agreement")) << t.screen();
    ASSERT_TRUE(t.waitFor("Decline")) << t.screen();
    t.send({"BTab", "Enter"});
}

// An installation with no agent present, driven through every dialog with the default answers,
// then checked against the tool records, the host's state and the log.
TEST(Interactive, InstallationRoadFromWelcomeToFinish) {
    SimHost host;
    // Slow enough tools that the spinner and the scale can be seen.
    Tmux t(host.commandLine({}, {"KEL_PM_DELAY=2", "KEL_CLI_DELAY=4"}));
    ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
    t.send({"Enter"});
    acceptLicence(t);

    // The package question lists every missing package, the required one and the optional one, and
    // Enter takes its default button, which installs them.
    ASSERT_TRUE(t.waitFor("Component Installation")) << t.screen();
    EXPECT_TRUE(t.waitFor("- kel-runtime")) << t.screen();
    EXPECT_TRUE(t.waitFor("- kel-extras-doc")) << t.screen();
    EXPECT_TRUE(t.waitFor("Do you want to install them now?")) << t.screen();
    t.send({"Enter"});

    // The spinner while the packages install, then the scale titled with the gerund.
    EXPECT_TRUE(t.waitFor("Please wait while downloading is in progress")) << t.screen();
    // The scale's title is the action's gerund, so "installing" shows while the installation tool
    // runs.
    EXPECT_TRUE(t.waitFor("installing")) << t.screen();
    EXPECT_TRUE(t.waitGone("Please wait while downloading is in progress")) << t.screen();

    // After the packages install, the recommendation lists only the optional package still
    // missing; kel-runtime must not appear because it was installed.
    ASSERT_TRUE(t.waitFor("Components installation")) << t.screen();
    EXPECT_TRUE(t.waitFor("we recommend you")) << t.screen();
    EXPECT_TRUE(t.waitFor("- kel-extras-doc")) << t.screen();
    EXPECT_FALSE(contains(t.screen(), "- kel-runtime"));
    t.send({"Enter"});

    ASSERT_TRUE(t.waitFor("Kelvarin Installation Completed")) << t.screen();
    EXPECT_TRUE(t.waitFor("successfully completed installing Kelvarin")) << t.screen();
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_DONE);

    // Exactly one installation-tool run: install with the bundle's Manifest, and no --force
    // because the run was not forced.
    EXPECT_EQ(host.cliCalls(), std::vector<std::string>{cliArgs("-i Manifest")});
    EXPECT_TRUE(host.agentInstalled());
    // The terminal-lost test sees this value differ while a run is in progress, so a run must
    // leave the host's printk setting at this value when it finishes.
    EXPECT_EQ(host.printk(), "4\t4\t1\t7\n");
    const auto log = logMessages(host.log());
    // The package script's install is logged with its status [0] before the tool's command line,
    // whose trailing " 0" is the tool's own status.
    EXPECT_TRUE(hasInOrder(log, {"execCmd: ./installer/pm.sh --install kel --logfile " + kLogPath + " [0]",
                                 "exec_with_progress: " + cliCommand("-i", "Manifest") + " 0"}));
    EXPECT_FALSE(contains(host.log(), "Unattended install mode."));
}

// An upgrade runs the tool twice, first removing the installed agent with its config kept, then
// installing. Both runs fill one scale, each taking half of it. Each run reports 50%, so the scale
// reads 0.5 × 50 = 25% in the first run and 50 + 0.5 × 50 = 75% in the second.
TEST(Interactive, UpgradeRunsShareOneScale) {
    SimHost host({"AGENT=yes"});
    // Each run reports half its work, then pauses so the scale can be read.
    Tmux t(host.commandLine({}, {"KEL_PM_CHECK_OUT=", "KEL_CLI_LINES=[ 50%] Halfway\\n", "KEL_CLI_HOLD=2"}));
    ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor("Please select action to perform:")) << t.screen();
    // Upgrade is the first entry, so Enter alone picks it.
    t.send({"Enter"});
    acceptLicence(t);
    ASSERT_TRUE(t.waitFor("upgrading")) << t.screen();
    EXPECT_TRUE(t.waitFor("25%")) << t.screen();
    EXPECT_TRUE(t.waitFor("75%")) << t.screen();
    ASSERT_TRUE(t.waitFor("Kelvarin Updating Completed")) << t.screen();
    EXPECT_TRUE(t.waitFor("successfully completed updating Kelvarin")) << t.screen();
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_DONE);
    EXPECT_EQ(host.cliCalls(), (std::vector<std::string>{cliArgs("-e --skip-sections config " + kAgentManifest),
                                                         cliArgs("-i Manifest")}));
}

TEST(Interactive, InstalledAgentOffersUpgradeOrRemove) {
    SimHost host({"AGENT=yes"});
    Tmux t(host.commandLine({}));
    ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor("Please select action to perform:")) << t.screen();
    EXPECT_TRUE(t.waitFor("Upgrade")) << t.screen();
    EXPECT_TRUE(t.waitFor("Remove")) << t.screen();
    // Enter on the list takes the highlighted entry at once.
    t.send({"Down", "Enter"});
    // A removal asks for no licence and no packages.
    ASSERT_TRUE(t.waitFor("successfully removed Kelvarin")) << t.screen();
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_DONE);
    // A removal makes one tool run with -e on the installed agent's manifest and never calls the
    // package script.
    EXPECT_EQ(host.cliCalls(), std::vector<std::string>{cliArgs("-e " + kAgentManifest)});
    EXPECT_TRUE(host.pmCalls().empty());
    EXPECT_FALSE(host.agentInstalled());
}

TEST(Interactive, CancelledActionQuestionEndsWithTen) {
    SimHost host({"AGENT=yes"});
    Tmux t(host.commandLine({}));
    ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor("Please select action to perform:")) << t.screen();
    // List, Next >, Cancel.
    t.send({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(t.waitFor("Are you sure you want to cancel?")) << t.screen();
    t.send({"BTab", "Enter"});  // " Yes "
    EXPECT_EQ(t.waitExit(), EXIT_CANCELLED);
    EXPECT_TRUE(host.cliCalls().empty());
    // Cancelling at the action list changes nothing, so the agent stays installed.
    EXPECT_TRUE(host.agentInstalled());
    // EXIT_CANCELLED is logged as code 10, and that entry must be the log's last.
    EXPECT_EQ(logMessages(host.log()).back(), "Exiting with code 10");
}

TEST(Interactive, SelinuxWarnsAndDiskSpaceQuestionRepeatsUntilTheCheckPasses) {
    SimHost host;
    // The disk check's exits are used in turn: 2, then 2 again, then 0. So the question shows
    // twice and the check runs three times.
    Tmux t(host.commandLine({}, {"KEL_SELINUX_EXIT=0", "KEL_DISK_EXITS=2 2 0",
                                 "KEL_DISK_OUT=Only 12 MB free in /usr.", "KEL_PM_CHECK_OUT="}));
    const std::string calls = host.state() + "/tools/check_disk_space.sh.calls";
    ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
    t.send({"Enter"});
    acceptLicence(t);
    ASSERT_TRUE(t.waitFor("SELinux detected")) << t.screen();
    EXPECT_TRUE(t.waitFor("permissive mode.")) << t.screen();
    // The SELinux warning comes before any disk check has run.
    EXPECT_TRUE(SimHost::lines(calls).empty());
    t.send({"Enter"});
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Each round waits for that round's check record before looking at the question, so the
        // question is matched to a new check rather than the previous screen.
        ASSERT_TRUE(pollUntil([&] { return SimHost::lines(calls).size() == round; }));
        ASSERT_TRUE(t.waitFor("Not enough disk space")) << t.screen();
        EXPECT_TRUE(t.waitFor("Only 12 MB free in /usr.")) << t.screen();
        t.send({"Enter"});  // Next >: check again
    }
    ASSERT_TRUE(t.waitFor("Kelvarin Installation Completed")) << t.screen();
    EXPECT_EQ(SimHost::lines(calls).size(), 3u);
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_DONE);
}

TEST(Interactive, DiskSpaceQuestionCancelledEndsWithTen) {
    SimHost host;
    // A single exit value makes every disk check fail, so the question can only be left by
    // cancelling.
    Tmux t(host.commandLine({}, {"KEL_DISK_EXIT=2"}));
    ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
    t.send({"Enter"});
    acceptLicence(t);
    ASSERT_TRUE(t.waitFor("There is not enough space on the disk.")) << t.screen();
    // Tab moves the focus from Next > to Cancel.
    t.send({"Tab", "Enter"});  // Cancel
    ASSERT_TRUE(t.waitFor("Are you sure you want to cancel?")) << t.screen();
    t.send({"BTab", "Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_CANCELLED);
    EXPECT_TRUE(host.cliCalls().empty());
}

TEST(Interactive, BusyPackageManagerOffersRetry) {
    SimHost host;
    // The first install attempt exits with 123, which shows the busy-package-manager question, and
    // Retry runs it again with exit 0. That makes three package-script calls: the check and two
    // installs.
    Tmux t(host.commandLine({}, {"KEL_PM_INSTALL_EXITS=123 0"}));
    ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
    t.send({"Enter"});
    acceptLicence(t);
    ASSERT_TRUE(t.waitFor("Component Installation")) << t.screen();
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor("instance of package manager is already running")) << t.screen();
    EXPECT_TRUE(t.waitFor("Retry")) << t.screen();
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor("Components installation")) << t.screen();
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor("Kelvarin Installation Completed")) << t.screen();
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_DONE);
    EXPECT_EQ(host.pmCalls().size(), 3u);
}

TEST(Interactive, DeclinedPackageQuestionEndsWithTen) {
    SimHost host;
    Tmux t(host.commandLine({}));
    ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
    t.send({"Enter"});
    acceptLicence(t);
    ASSERT_TRUE(t.waitFor("Component Installation")) << t.screen();
    // Tab then Enter declines the package question, which leads to the cancel confirmation.
    t.send({"Tab", "Enter"});
    ASSERT_TRUE(t.waitFor("Are you sure you want to cancel?")) << t.screen();
    t.send({"BTab", "Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_CANCELLED);
    // Only the package check ran; nothing was installed.
    EXPECT_EQ(host.pmCalls(), std::vector<std::string>{"--check kel"});
    EXPECT_TRUE(host.cliCalls().empty());
}

TEST(Interactive, ToolFailureShowsTheErrorAndEndsWithOne) {
    SimHost host;
    // The installation tool fails, and the error names the log so the user can look there.
    Tmux t(host.commandLine({}, {"KEL_PM_CHECK_OUT=", "KEL_CLI_EXIT=1"}));
    ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
    t.send({"Enter"});
    acceptLicence(t);
    ASSERT_TRUE(t.waitFor("Error during configuration Kelvarin.")) << t.screen();
    EXPECT_TRUE(t.waitFor(kLogPath)) << t.screen();
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_FATAL);
    // A failed run still puts the printk setting back.
    EXPECT_EQ(host.printk(), "4\t4\t1\t7\n");
}

}  // namespace
