// One run at a time on the simulated host, with real runs racing each other:
// the run that finds the host busy exits 75 at once, names the holder, runs no
// tool and leaves one whole log entry; the lock goes with its run however the
// run ends, stays while a tool of a killed run still works, never passes to a
// daemon, and nothing planted at its path is used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "install_texts.h"
#include "robustness.h"
#include "simhost.h"
#include "tmux.h"

namespace fs = std::filesystem;
using namespace kel;

namespace {

// The path as seen inside the simulated host; the test reaches the file through host.hostPath.
const std::string kLockPath = "/run/lock/kelvarin-install.lock";
// Seeing this on screen marks an interactive run as started; the tests below then treat it as
// holding the host.
const char* const kWelcome = "Welcome to Kelvarin Installer!";

// The package script holds until the test lets it go (kHeldTool: the installation tool).
const std::vector<std::string> kHeldPackages = {"KEL_PM_DELAY=120", "KEL_HOLD_RELEASE=1"};

// The lock file's record, key by key.
std::map<std::string, std::string> lockRecord(const SimHost& host) {
    // Each line is split at its first blank, so "since <text>" gives fields["since"]; a line with
    // no blank is skipped, and a repeated key keeps its last value.
    std::map<std::string, std::string> fields;
    std::istringstream in(readFile(host.hostPath(kLockPath)));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos)
            fields[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return fields;
}

// What a run that finds pid holding the host prints.
std::string busyByRun(const SimHost& host, pid_t pid, const std::string& doing) {
    // The "since" value is read from the lock file at call time, so this must be called while the
    // named run still holds it.
    return "This host is busy: another run of the installer, process " + std::to_string(pid) + ", started " +
        lockRecord(host)["since"] + ", is " + doing + ".\nTry again when it has ended.\n";
}

// The log's entries that tell of a run that did not start.
std::vector<std::string> refusals(const SimHost& host) {
    std::vector<std::string> found;
    for (const auto& line : logMessages(host.log()))
        if (line.find(" did not start: ") != std::string::npos)
            found.push_back(line);
    return found;
}

std::string escaped(const std::string& text) {
    // Puts a backslash before each regex special character ($& is the whole match), so "1.5"
    // becomes "1\.5" and the text matches only literally.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The refused run's one entry, whole on its line: it names the run, says
// what it was told (on one line) and its exit code.
::testing::AssertionResult oneRefusalEntry(const SimHost& host, std::size_t before, const std::string& mode,
                                           const std::string& told, int code) {
    // before is the number of refusals already expected on this host, so a loop over rounds on one
    // host passes the round number.
    const auto entries = refusals(host);
    if (entries.size() != before + 1)
        return ::testing::AssertionFailure() << entries.size() - before << " refusal entries:\n" << host.log();
    // The final newline is dropped and the inner ones become blanks: "A.\nB.\n" becomes "A. B.",
    // and the entry must read "Process <digits> (install) did not start: A. B. Exiting with code
    // <code>".
    std::string oneLine = told.substr(0, told.size() - 1);
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    const std::regex entry("Process \\d+ \\(" + mode + "\\) did not start: " +
                           escaped(oneLine) +
                           " Exiting with code " + std::to_string(code));
    if (!std::regex_match(entries.back(), entry))
        return ::testing::AssertionFailure() << "entry: " << entries.back() << "\nwanted: " << oneLine;
    return ::testing::AssertionSuccess();
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search restarts one character past each hit, so overlapping occurrences are counted too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// What runs on the host, for a failure's message.
std::string described(const std::vector<pid_t>& pids) {
    std::string text;
    for (pid_t pid : pids) {
        // /proc cmdline separates arguments with NUL bytes; a process that has ended reads as an
        // empty line.
        std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        text += std::to_string(pid) + ": " + cmdline + "\n";
    }
    return text;
}

// ---- races ---------------------------------------------------------------------

struct Race {
    const char* name;
    // Environment settings the simulated host is built with.
    std::vector<std::string> settings;
    std::vector<std::string> holder;     // its arguments; it holds in the installation tool
    std::vector<std::string> newcomer;
    std::string doing;                   // the holder, as the newcomer names it
    std::string newcomerMode;            // the newcomer, as its log entry names it
    std::vector<std::pair<std::string, std::string>> holderRuns;  // its tool runs: options, manifest
};

TEST(HostLock, UnattendedRunsAgainstEachOther) {
    const std::vector<Race> races = {
        {"--install against --install", {}, {"--install"}, {"--install"}, "installing (--install)", "install",
         {{"-i", "Manifest"}}},
        {"--install against --remove", {"AGENT=yes"}, {"--remove"}, {"--install"}, "removing (--remove)", "install",
         {{"-e", kAgentManifest}}},
        {"--remove against an upgrade", {"AGENT=yes"}, {"--install"}, {"--remove"}, "installing (--install)",
         "remove", {{"-e --skip-sections config", kAgentManifest}, {"-i", "Manifest"}}},
    };
    // In each race the holder sits in its first tool run while the newcomer runs to its end, so
    // the refusal happens with the lock held.
    for (const Race& race : races) {
        SCOPED_TRACE(race.name);
        SimHost host(race.settings);
        ASSERT_TRUE(host.shareNamespace());
        Background holder(host, race.holder, kHeldTool);
        // The first recorded tool call shows the holder is past the lock and waiting in its tool.
        ASSERT_TRUE(pollUntil([&] { return !host.cliCalls().empty(); }));
        const pid_t holderPid = installerPid(host);
        ASSERT_GT(holderPid, 0);

        // Taken after the holder started, so only package calls the newcomer might add would
        // change it.
        const std::size_t pmCalls = host.pmCalls().size();
        const RunResult r = host.run(race.newcomer);
        EXPECT_EQ(r.status, EXIT_BUSY);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, busyByRun(host, holderPid, race.doing));
        EXPECT_TRUE(oneRefusalEntry(host, 0, race.newcomerMode, r.err, EXIT_BUSY));
        // The newcomer ran nothing: the holder is still in its first tool run.
        EXPECT_EQ(host.cliCalls().size(), 1u);
        EXPECT_EQ(host.pmCalls().size(), pmCalls);

        // For the upgrade race the holder makes two tool runs: each release waits until the
        // matching call is recorded, so no release comes before the run it is meant for.
        for (std::size_t i = 0; i < race.holderRuns.size(); ++i) {
            ASSERT_TRUE(pollUntil([&] { return host.cliCalls().size() == i + 1; }));
            release(host, "installer-cli");
        }
        const RunResult held = holder.result();
        EXPECT_EQ(held.status, EXIT_DONE) << held.err;
        std::vector<std::string> runs;
        // One run's account, whole: the refusal sits between its entries.
        std::vector<std::string> account = {kStartLine, "Unattended install mode."};
        for (const auto& [options, manifest] : race.holderRuns) {
            runs.push_back(cliArgs(options + " " + manifest));
            account.push_back("exec_with_progress: " + cliCommand(options, manifest) + " 0");
        }
        EXPECT_EQ(host.cliCalls(), runs);
        const std::string log = host.log();
        // Exactly one start line: the refused newcomer must not log one of its own.
        EXPECT_EQ(count(log, "Installer started."), 1u) << log;
        EXPECT_TRUE(hasInOrder(logMessages(log), account));
    }
}

TEST(HostLock, BusyMessageFollowsTheLocaleAndItsLogEntryStaysEnglish) {
    SimHost host({"AGENT=yes"});
    ASSERT_TRUE(host.shareNamespace());
    Background holder(host, {"--remove"}, kHeldTool);
    ASSERT_TRUE(pollUntil([&] { return !host.cliCalls().empty(); }));
    const pid_t holderPid = installerPid(host);
    // Empty values are ignored when the message language is chosen, so clearing LANGUAGE, LC_ALL
    // and LC_MESSAGES leaves LANG to choose German.
    const RunResult r = host.run({"--install"}, {"LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "LANG=de_DE.UTF-8"});
    EXPECT_EQ(r.status, EXIT_BUSY);
    EXPECT_EQ(r.err, "Dieser Rechner ist belegt: Ein anderer Lauf des Installationsprogramms, Prozess " +
                         std::to_string(holderPid) + ", gestartet " + lockRecord(host)["since"] +
                         ", entfernt (--remove).\nVersuchen Sie es erneut, wenn er beendet ist.\n");
    // The log entry is checked against the English message even though the terminal got German.
    EXPECT_TRUE(oneRefusalEntry(host, 0, "install", busyByRun(host, holderPid, "removing (--remove)"), EXIT_BUSY));
    release(host, "installer-cli");
    // Waits for the holder's end before the host goes out of scope.
    holder.result();
}

TEST(HostLock, RunsStartedTogetherLetExactlyOneThrough) {
    // Both start at the same moment, round after round on one host; the
    // package step holds until the loser has answered.
    SimHost host;
    ASSERT_TRUE(host.shareNamespace());
    // Five rounds unless KEL_RACE_REPEATS asks for fewer.
    const int rounds = raceRepeats(5);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // The host is reused across rounds, so counts are taken as a baseline before each round.
        const std::size_t started = count(host.log(), "Installer started.");
        const std::size_t cliRuns = host.cliCalls().size();
        Background a(host, {"--install"}, kHeldPackages);
        Background b(host, {"--install"}, kHeldPackages);
        // The loser ends on its own; the winner waits in the package step.
        std::future<RunResult>* loser = nullptr;
        // wait_for with zero time only checks readiness; the first run found ended is taken as the
        // loser.
        ASSERT_TRUE(pollUntil([&] {
            for (auto* run : {&a.run, &b.run})
                if (run->wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                    loser = run;
            return loser != nullptr;
        })) << described(hostProcesses(host)) << host.log();
        // Read after the loser has ended, while the winner is still held in its package step.
        const pid_t winner = installerPid(host);
        ASSERT_GT(winner, 0);
        const RunResult lost = loser->get();
        EXPECT_EQ(lost.status, EXIT_BUSY) << lost.err;
        EXPECT_EQ(lost.err, busyByRun(host, winner, "installing (--install)"));
        EXPECT_TRUE(oneRefusalEntry(host, round, "install", lost.err, EXIT_BUSY));

        // The expected count grows by two each round: 2 after round 0, 4 after round 1, so the
        // winner has reached the held step before it is released.
        ASSERT_TRUE(pollUntil([&] { return host.pmCalls().size() == 2u * (round + 1); }));
        release(host, "pm");
        // Whichever run did not lose is the winner, now let go.
        std::future<RunResult>& other = loser == &a.run ? b.run : a.run;
        ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(other.get().status, EXIT_DONE);
        EXPECT_EQ(count(host.log(), "Installer started."), started + 1);
        // An installation, then upgrades: one run's tool runs each round.
        EXPECT_EQ(host.cliCalls().size(), cliRuns + (round == 0 ? 1 : 2));
    }
}

// Both orders use a separate host, so the lock left by the first block cannot affect the second.
TEST(HostLock, InteractiveRunAgainstAnUnattendedOneInBothOrders) {
    {
        SCOPED_TRACE("the interactive run holds the host");
        SimHost host;
        ASSERT_TRUE(host.shareNamespace());
        Tmux t(host.commandLine({}));
        ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
        const pid_t holderPid = installerPid(host);
        const RunResult r = host.run({"--install"});
        EXPECT_EQ(r.status, EXIT_BUSY);
        EXPECT_EQ(r.err, busyByRun(host, holderPid, "running interactively"));
        EXPECT_TRUE(oneRefusalEntry(host, 0, "install", r.err, EXIT_BUSY));
        EXPECT_TRUE(host.pmCalls().empty());
        // The screen is not disturbed, and the run goes on.
        EXPECT_TRUE(t.waitFor(kWelcome)) << t.screen();
        // The same cancel sequence as the "Cancel" end below: it shows the interactive run still
        // answers after the refusal.
        t.send({"Tab", "Enter"});
        ASSERT_TRUE(t.waitFor("Are you sure you want to cancel?")) << t.screen();
        t.send({"BTab", "Enter"});
        EXPECT_EQ(t.waitExit(), EXIT_CANCELLED);
    }
    {
        SCOPED_TRACE("an unattended run holds the host");
        SimHost host;
        ASSERT_TRUE(host.shareNamespace());
        Background holder(host, {"--install"}, kHeldTool);
        ASSERT_TRUE(pollUntil([&] { return !host.cliCalls().empty(); }));
        const pid_t holderPid = installerPid(host);
        TempDir dir;
        // Started from a shell in a scratch folder, so its end status and the terminal state can
        // be checked after it exits.
        Tmux t(inShell(host.commandLine({}), dir.path));
        const ShellEnd end = waitShellEnd(t);
        EXPECT_EQ(end.status, EXIT_BUSY) << t.screen();
        EXPECT_TRUE(end.ttySame);
        // Told on the terminal itself, before any full screen.
        EXPECT_TRUE(contains(t.screen(), "This host is busy: another run of the installer, process " +
                                             std::to_string(holderPid)))
            << t.screen();
        EXPECT_TRUE(terminalUsable(t));
        EXPECT_EQ(host.printk(), "4\t4\t1\t7\n") << "the console level was not touched";
        // The log names the refused run's mode as "interactive" and gives the message in English.
        EXPECT_TRUE(oneRefusalEntry(host, 0, "interactive", busyByRun(host, holderPid, "installing (--install)"),
                                    EXIT_BUSY));
        release(host, "installer-cli");
        EXPECT_EQ(holder.result().status, EXIT_DONE);
    }
}

// Two hosts without shared namespaces: the lock is per host, so a held one does not stop the
// other.
TEST(HostLock, ParallelHostsDoNotBlockEachOther) {
    SimHost busy;
    Background holder(busy, {"--install"}, kHeldTool);
    ASSERT_TRUE(pollUntil([&] { return !busy.cliCalls().empty(); }));
    // Created after the first host is held, so its run starts while the other lock is taken.
    SimHost other;
    const RunResult r = other.run({"--install"});
    EXPECT_EQ(r.status, EXIT_DONE) << r.err;
    release(busy, "installer-cli");
    EXPECT_EQ(holder.result().status, EXIT_DONE);
}

// ---- the lock goes with its run ------------------------------------------------

struct End {
    const char* name;
    int status;
    std::function<void(Tmux&, const SimHost&)> end;  // ends a run on the welcome screen
};

void killInstaller(const SimHost& host, int sig) {
    const pid_t pid = installerPid(host);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_TRUE(waitProcessGone(pid));
}

// Three runs in a row on one host: the run after the fatal end succeeds only if that end gave up
// the lock.
TEST(HostLock, EveryEndLetsTheNextRunThroughAtOnce) {
    {
        SCOPED_TRACE("success, then a fatal error");
        SimHost host;
        EXPECT_EQ(host.run({"--install"}).status, EXIT_DONE);
        // KEL_CLI_EXIT=1 makes the simulated tool fail, which ends the run as EXIT_FATAL.
        EXPECT_EQ(host.run({"--install"}, {"KEL_CLI_EXIT=1"}).status, EXIT_FATAL);
        EXPECT_EQ(host.run({"--install"}).status, EXIT_DONE);
    }
    // Each way to end a run on the welcome screen, with the status the shell sees: a signal gives
    // 128 plus its number, so SIGINT (2) gives 130.
    const std::vector<End> ends = {
        {"Cancel", EXIT_CANCELLED,
         [](Tmux& t, const SimHost&) {
             t.send({"Tab", "Enter"});
             ASSERT_TRUE(t.waitFor("Are you sure you want to cancel?")) << t.screen();
             t.send({"BTab", "Enter"});
         }},
        {"licence declined", EXIT_CANCELLED,
         [](Tmux& t, const SimHost&) {
             t.send({"Enter"});
             ASSERT_TRUE(t.waitFor("Decline")) << t.screen();
             t.send({"Enter"});
         }},
        {"SIGINT", 128 + SIGINT, [](Tmux&, const SimHost& host) { killInstaller(host, SIGINT); }},
        {"SIGTERM", 128 + SIGTERM, [](Tmux&, const SimHost& host) { killInstaller(host, SIGTERM); }},
        {"SIGHUP", 128 + SIGHUP, [](Tmux&, const SimHost& host) { killInstaller(host, SIGHUP); }},
        {"SIGKILL", 128 + SIGKILL, [](Tmux&, const SimHost& host) { killInstaller(host, SIGKILL); }},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.name);
        SimHost host;
        TempDir dir;
        Tmux t(inShell(host.commandLine({}), dir.path));
        ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
        e.end(t, host);
        EXPECT_EQ(waitShellEnd(t).status, e.status) << t.screen();
        // Started at once with no waiting; its success shows the lock was gone as soon as the
        // previous run ended.
        const RunResult next = host.run({"--install"});
        EXPECT_EQ(next.status, EXIT_DONE) << next.err;
    }
    {
        SCOPED_TRACE("lost terminal");
        SimHost host;
        pid_t pid = -1;
        {
            Tmux t(host.commandLine({}));
            ASSERT_TRUE(t.waitFor(kWelcome)) << t.screen();
            pid = installerPid(host);
        }  // The terminal goes with its tmux server.
        // The installer must end on its own after losing its terminal before the next run is
        // tried.
        EXPECT_TRUE(waitProcessGone(pid));
        const RunResult next = host.run({"--install"});
        EXPECT_EQ(next.status, EXIT_DONE) << next.err;
    }
}

TEST(HostLock, ToolThatOutlivesAKilledInstallerKeepsTheHostBusyUntilItEnds) {
    // SIGKILL gives the run no chance to clean up; SIGTERM lets it handle the signal. Either way
    // its tool must still keep the host busy.
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        SimHost host;
        ASSERT_TRUE(host.shareNamespace());
        Background holder(host, {"--install"}, kHeldTool);
        ASSERT_TRUE(pollUntil([&] { return !host.cliCalls().empty(); }));
        const pid_t installer = installerPid(host);
        // Read before the kill, while the run is still alive and its record is there.
        const std::string since = lockRecord(host)["since"];
        killInstaller(host, sig);

        const RunResult r = host.run({"--install"});
        EXPECT_EQ(r.status, EXIT_BUSY);
        // Group 1 captures the tool's process number; escaped(since) makes the stamp's characters,
        // such as '+', match literally.
        const std::regex told("This host is busy: the command \\./installer-cli \\(process (\\d+)\\) of an earlier run "
                              "of the installer is still running; that run, process " +
                              std::to_string(installer) + ", started " + escaped(since) +
                              ", has ended\\.\nTry again when the command has ended\\.\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.err, m, told)) << r.err;
        // The process named is the tool itself.
        EXPECT_TRUE(contains(readFile("/proc/" + m[1].str() + "/cmdline"), "installer-cli")) << m[1];
        EXPECT_TRUE(oneRefusalEntry(host, 0, "install", r.err, EXIT_BUSY));

        release(host, "installer-cli");
        // The lock stays until the tool itself ends, so the next run is tried only after its
        // process is gone.
        EXPECT_TRUE(waitProcessGone(std::stoi(m[1])));
        holder.result();
        const RunResult next = host.run({"--install"});
        EXPECT_EQ(next.status, EXIT_DONE) << next.err;
    }
}

TEST(HostLock, DaemonOfAToolDoesNotHoldTheHost) {
    SimHost host;
    // KEL_CLI_DAEMON=120 makes the simulated tool leave a background process behind and record its
    // pid.
    const RunResult r = host.run({"--install"}, {"KEL_CLI_DAEMON=120"});
    EXPECT_EQ(r.status, EXIT_DONE) << r.err;
    const std::string daemon = readFile(host.state() + "/tools/daemon.pid");
    ASSERT_FALSE(daemon.empty());
    // Only the first line of the pid file names the process.
    const std::string proc = "/proc/" + daemon.substr(0, daemon.find('\n'));
    ASSERT_TRUE(fs::exists(proc)) << "the daemon runs on";
    // Each entry under /proc/<pid>/fd is a link to an open file; the error_code form keeps a
    // descriptor closing mid-scan from throwing.
    for (const auto& fd : fs::directory_iterator(proc + "/fd")) {
        std::error_code ec;
        EXPECT_FALSE(contains(fs::read_symlink(fd.path(), ec).string(), "kelvarin-install.lock")) << fd.path();
    }
    // The next run must succeed while the daemon still runs, showing it holds no lock.
    const RunResult next = host.run({"--install"});
    EXPECT_EQ(next.status, EXIT_DONE) << next.err;
    EXPECT_TRUE(fs::exists(proc)) << "the daemon ran on meanwhile";
    // Ends what the daemon left running, so it does not outlive the test.
    killHostProcesses(host);
}

// ---- the lock file ----------------------------------------------------------------

TEST(HostLock, WhatIsPlantedAtTheLockPathIsRefusedAndNothingBlocks) {
    // Each plant stands at the lock path before any run; the run must refuse it with EXIT_FATAL,
    // name the reason and change nothing.
    struct Plant {
        const char* name;
        std::function<void(const std::string& path, const std::string& target)> make;
        std::string reason;
    };
    const std::vector<Plant> plants = {
        {"symbolic link", [](const std::string& p, const std::string& t) { fs::create_symlink(t, p); },
         "it is a symbolic link"},
        {"FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "it is not a regular file"},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.name);
        SimHost host;
        ASSERT_EQ(host.exec({"true"}).status, 0);  // the host and its lock folder exist
        TempDir dir;
        const std::string target = dir.path + "/precious";
        writeFile(target, "precious\n");
        // The symbolic link points outside the host, so a write through it would show in the
        // target's contents.
        plant.make(host.hostPath(kLockPath), target);
        Background run(host, {"--install"}, {});
        const RunResult r = run.result();
        EXPECT_EQ(r.status, EXIT_FATAL);
        const std::string told = "The lock file " + kLockPath + " cannot be used: " + plant.reason +
            ".\nNothing was changed. Remove the file and run the installer again: only the installer itself "
            "should create it.\n";
        EXPECT_EQ(r.err, told);
        // Unchanged contents show the link was not followed for writing.
        EXPECT_EQ(readFile(target), "precious\n");
        // No package calls: the run stopped before doing any work.
        EXPECT_TRUE(host.pmCalls().empty());
        EXPECT_TRUE(oneRefusalEntry(host, 0, "install", told, EXIT_FATAL));
    }
}

}  // namespace
