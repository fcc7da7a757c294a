// An upgrade that ends after its removal run and before the new agent is in:
// the run's last message says the agent was removed, its configuration kept,
// and that running the installer again installs it; on the screen, on
// standard error and in the log, in English and German, with the exit code
// unchanged. Running the installer again does install it.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <string>
#include <vector>

#include "common/state.h"
#include "install_texts.h"
#include "robustness.h"
#include "simhost.h"
#include "tmux.h"

using namespace kel;

namespace {

const std::string kNote =
    "The installed agent was removed; its configuration was kept. Running the installer again installs the agent.";

struct Language {
    const char* name;
    std::vector<std::string> env;
    std::string welcome;
    std::string actionList;
    std::string decline;
    std::string error;  // the tool failure's message, as shown
    std::string note;   // the added paragraph, as shown
    std::string noteStart;  // its first words, on one screen row
};

const std::vector<Language> kLanguages = {
    {"English",
     {"LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "LANG=C.UTF-8"},
     "Welcome to Kelvarin Installer!",
     "Please select action to perform:",
     "Decline",
     "Error during configuration Kelvarin. Look at " + kLogPath + " for more information.",
     kNote,
     "The installed agent was removed"},
    {"German",
     {"LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "LANG=de_DE.UTF-8"},
     "Willkommen beim Kelvarin-Installationsprogramm!",
     "Bitte wählen Sie die auszuführende Aktion:",
     "Ablehnen",
     "Fehler bei der Konfiguration von Kelvarin. Weitere Informationen finden Sie in " + kLogPath + ".",
     "Der installierte Agent wurde entfernt; seine Konfiguration wurde behalten. Wenn Sie das "
     "Installationsprogramm erneut ausführen, wird der Agent installiert.",
     "Der installierte Agent wurde entfernt"},
};

std::vector<std::string> with(std::vector<std::string> env, const std::vector<std::string>& more) {
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// The removal run succeeds; the installation run ends with exit code 1.
const std::vector<std::string> kInstallRunFails = {"KEL_CLI_EXITS=0 1"};

const std::string kRemovalRun = "exec_with_progress: " + cliCommand("-e --skip-sections config", kAgentManifest) + " 0";
const std::string kInstallCommand = cliCommand("-i", "Manifest");

// Lets the removal run go on, then sends SIGTERM to the installer while the
// installation run holds; its process id.
pid_t terminateInInstallationRun(const SimHost& host) {
    if (!pollUntil([&] { return host.cliCalls().size() == 1; }))
        return -1;
    writeFile(host.state() + "/tools/installer-cli.go", "");
    if (!pollUntil([&] { return host.cliCalls().size() == 2; }))
        return -1;
    const pid_t pid = installerPid(host);
    if (pid > 0 && kill(pid, SIGTERM) != 0)
        return -1;
    return pid;
}

// Running the installer again installs the agent: a fresh installation now.
void installsAgain(const SimHost& host) {
    const std::size_t runs = host.cliCalls().size();
    const RunResult again = host.run({"--install"}, {"KEL_CLI_EXITS=0"});
    EXPECT_EQ(again.status, EXIT_DONE) << again.err;
    EXPECT_TRUE(host.agentInstalled());
    ASSERT_EQ(host.cliCalls().size(), runs + 1);
    EXPECT_EQ(host.cliCalls().back(), cliArgs("-i Manifest"));
}

TEST(UpgradeEnd, FailedInstallationRunSaysTheAgentWasRemoved) {
    for (const Language& lang : kLanguages) {
        SCOPED_TRACE(lang.name);
        SimHost host({"AGENT=yes"});
        const RunResult r = host.run({"--install"}, with(lang.env, kInstallRunFails));
        EXPECT_EQ(r.status, EXIT_FATAL);
        EXPECT_EQ(r.err, lang.error + "\n\n" + lang.note + "\n");
        EXPECT_FALSE(host.agentInstalled());
        // The note is logged in English after the message as shown.
        EXPECT_TRUE(logEndsWith(host.log(), {"Error: " + lang.error, kNote, "Exiting with code 1"}));
        installsAgain(host);
    }
}

TEST(UpgradeEnd, FailedRemovalRunLeavesTheAgentAndSaysNothingMore) {
    SimHost host({"AGENT=yes"});
    const RunResult r = host.run({"--install"}, {"KEL_CLI_EXITS=1"});
    EXPECT_EQ(r.status, EXIT_FATAL);
    EXPECT_EQ(r.err, kLanguages[0].error + "\n");
    EXPECT_TRUE(host.agentInstalled());
    EXPECT_FALSE(contains(host.log(), kNote));
}

TEST(UpgradeEnd, InterruptedInstallationRunSaysTheAgentWasRemoved) {
    for (const Language& lang : kLanguages) {
        SCOPED_TRACE(lang.name);
        SimHost host({"AGENT=yes"});
        auto run = std::async(std::launch::async, [&] { return host.run({"--install"}, with(lang.env, kHeldTool)); });
        const pid_t pid = terminateInInstallationRun(host);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitProcessGone(pid));
        EXPECT_TRUE(logEndsWith(host.log(), {"Interrupted while running: " + kInstallCommand, kNote,
                                             "Exiting with code " + std::to_string(128 + SIGTERM)}));
        // The tool the installer left running goes too; then the run's end comes through.
        killHostProcesses(host);
        ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const RunResult r = run.get();
        EXPECT_EQ(r.status, 128 + SIGTERM);
        EXPECT_EQ(r.err, lang.note + "\n");
        installsAgain(host);
    }
}

// Welcome, Upgrade, licence accepted: the tool runs.
void startUpgrade(Tmux& t, const Language& lang) {
    ASSERT_TRUE(t.waitFor(lang.welcome)) << t.screen();
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor(lang.actionList)) << t.screen();
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor(lang.decline)) << t.screen();
    t.send({"BTab", "Enter"});
}

TEST(UpgradeEnd, ErrorWindowShowsTheSecondParagraph) {
    for (const Language& lang : kLanguages) {
        SCOPED_TRACE(lang.name);
        SimHost host({"AGENT=yes"});
        Tmux t(host.commandLine({}, with(lang.env, {"KEL_PM_CHECK_OUT=", "KEL_CLI_EXITS=0 1"})));
        startUpgrade(t, lang);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(t.waitFor(lang.noteStart)) << t.screen();
        // Both paragraphs in the one error window, the message first.
        EXPECT_TRUE(inWindow(t, lang.error.substr(0, 20), lang.noteStart)) << t.screen();
        const std::string screen = t.screen();
        EXPECT_LT(screen.find(lang.error.substr(0, 20)), screen.find(lang.noteStart)) << screen;
        t.send({"Enter"});
        EXPECT_EQ(t.waitExit(), EXIT_FATAL);
        EXPECT_TRUE(logEndsWith(host.log(), {"Error: " + lang.error, kNote, "Exiting with code 1"}));
    }
}

TEST(UpgradeEnd, InterruptedFullScreenRunSaysItOnTheTerminalAfterLeaving) {
    SimHost host({"AGENT=yes"});
    TempDir dir;
    const Language& lang = kLanguages[0];
    Tmux t(inShell(host.commandLine({}, with(with(lang.env, kHeldTool), {"KEL_PM_CHECK_OUT="})), dir.path));
    startUpgrade(t, lang);
    if (HasFatalFailure())
        return;
    ASSERT_GT(terminateInInstallationRun(host), 0);
    const ShellEnd end = waitShellEnd(t);
    EXPECT_EQ(end.status, 128 + SIGTERM) << t.screen();
    EXPECT_TRUE(end.ttySame);
    EXPECT_TRUE(terminalUsable(t));
    EXPECT_TRUE(contains(t.screen(), lang.noteStart)) << t.screen();
    killHostProcesses(host);
}

}  // namespace
