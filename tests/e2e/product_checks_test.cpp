// The optional product checks on the simulated host, from the bundle root,
// with the bundle's stand-in probes and the server product's stand-in tools
// (simhost HLC): unattended defaults with --plain, the questions in tmux.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/state.h"
#include "harness.h"
#include "simhost.h"
#include "tmux.h"

namespace fs = std::filesystem;

namespace {

const std::string kLog = "/var/log/halcrest-kel-agent.log";

// The screen driver started from a bundle root, for sh -c.
std::string sceneScript(const std::vector<std::string>& args, bool plain, const std::string& bundle = kBundle) {
    // Builds a single command: the `cd` makes relative paths such as `./installer/cpu_check`
    // resolve inside the chosen bundle. `exec` replaces the shell with the driver, so the `sh -c`
    // exit status is the driver's own. For example, `{"check_cpu_amd64"}` with plain gives the
    // `cd`, then `exec` of the driver with `--plain` and the quoted scene name.
    std::string line = "cd " + shellQuote(bundle) + " && exec " + shellQuote(kScreenDriver);
    // `--plain` goes ahead of the scene arguments; without it the driver shows the dialogs that
    // the tmux tests answer with keys.
    if (plain)
        line += " --plain";
    for (const auto& a : args)
        line += " " + shellQuote(a);
    return line;
}

// Takes `env` by value and returns the extended copy, so the caller's list is left as it was and a
// default `{}` can be passed.
std::vector<std::string> withLog(std::vector<std::string> env) {
    // Every scene, plain or in tmux, gets this log path, which is what lets `logHas` find the
    // lines the tests expect.
    env.push_back("KEL_LOG=" + kLog);
    return env;
}

RunResult plainScene(const SimHost& host, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                     const std::string& bundle = kBundle) {
    // Runs the scene with no terminal and waits for it; `status` is the driver's exit code because
    // `sceneScript` uses `exec`.
    return host.exec({"sh", "-c", sceneScript(args, true, bundle)}, withLog(env));
}

// What a scene run in tmux reports is written to a file in the host's state dir.
std::string reportPath(const SimHost& host) {
    // `tmuxScene` hands this path to the scene; tests compare its whole contents, e.g.
    // `"asked\nis_xen=1\n"`, and expect it empty when the run was cancelled.
    return host.state() + "/scene.report";
}

std::string tmuxScene(const SimHost& host, const std::vector<std::string>& args,
                      std::vector<std::string> env = {}, const std::string& bundle = kBundle) {
    // `env` is a copy, so adding the report path does not touch the caller's vector.
    env.push_back("KEL_SCENE_REPORT=" + reportPath(host));
    // Only builds the command line; the `Tmux` object started with it runs the scene. `plain` is
    // false here so the questions appear on screen.
    return host.commandLine({"-c", sceneScript(args, false, bundle)}, withLog(env), "sh");
}

std::vector<std::string> records(const SimHost& host, const std::string& tool) {
    // One line per recorded call, so `size()` is used as a run count, e.g. two `InstallationCheck`
    // lines after one Retry.
    return SimHost::lines(host.state() + "/tools/" + tool + ".calls");
}

bool logHas(const SimHost& host, const std::string& line) {
    // Compares whole messages for equality, not substrings, so an expected line must match
    // exactly.
    for (const auto& l : logMessages(host.log()))
        if (l == line)
            return true;
    return false;
}

// A copy of the bundle without some of its tools.
struct BundleWithout {
    // `dir` is declared before `root`, so it is initialized first, which the `root` initializer
    // needs. The copied bundle lasts as long as this object.
    TempDir dir;
    std::string root;
    explicit BundleWithout(const std::vector<std::string>& removed) : root(dir.path + "/bundle") {
        // Copies the whole bundle, then deletes the named paths from the copy only, so `kBundle`
        // itself is never changed.
        fs::copy(kBundle, root, fs::copy_options::recursive);
        for (const auto& r : removed)
            fs::remove(root + "/" + r);
    }
};

using Strings = std::vector<std::string>;

// Sends keys; with confirm keys, waits for the cancel confirmation and answers it.
void answer(Tmux& term, const Strings& keys, const Strings& confirm = {}) {
    term.send(keys);
    if (confirm.empty())
        return;
    // An `ASSERT` failure here returns from `answer` only, not from the calling test, which then
    // goes on to `waitExit`.
    ASSERT_TRUE(term.waitFor("Are you sure you want to cancel?")) << term.screen();
    term.send(confirm);
}

// The confirmation's focus is on " No "; " Yes " is before it.
const Strings kConfirmYes = {"BTab", "Enter"};

// ---- the running server product ---------------------------------------------------

TEST(RunningServerProduct, UnattendedRunsGoOnAndStopTheService) {
    // `hlc` sets the host's `HLC` mode, `exits` is the probe's exit code, and `hlcCalls` is the
    // exact expected content of `hlc.calls`. The table covers not installed, installed but not
    // running, running (112 and 113), probe failure, probe start failure, and running without the
    // control tool.
    const struct {
        const char* name;
        const char* hlc;
        const char* exits;
        int result;
        Strings hlcCalls;
        size_t probeRuns;
    } cases[] = {
        {"not installed: nothing is run", "no", "0", 0, {}, 0},
        {"installed, not running", "yes", "0", 0, {"halcrest-server stop"}, 1},
        {"running (112): shut down", "yes", "112", 0, {"hlcsrvctl shutdown --force", "halcrest-server stop"}, 1},
        {"running (113): shut down", "yes", "113", 0, {"hlcsrvctl shutdown --force", "halcrest-server stop"}, 1},
        {"probe failed: gives up at once", "yes", "7", 1, {"halcrest-server stop"}, 1},
        {"probe cannot start its work", "yes", "127", 1, {"halcrest-server stop"}, 1},
        {"running, without the control tool and init script", "ctl", "112", 0, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per case, so tool call records from one case never show up in the next.
        SimHost host({std::string("HLC=") + c.hlc});
        // The scene's status is 1 when the probe fails (7 or 127), yet the stop call is still
        // expected, as the table shows.
        const RunResult r = plainScene(host, {"check_running_halcrest"}, {std::string("KEL_INSTCHECK_EXITS=") + c.exits});
        EXPECT_EQ(r.status, c.result) << r.out << r.err;
        EXPECT_EQ(SimHost::lines(host.state() + "/tools/hlc.calls"), c.hlcCalls);
        EXPECT_EQ(records(host, "InstallationCheck").size(), c.probeRuns);
        // The missing-file line is expected only in the `"no"` case; in the `"ctl"` case it must
        // be absent even though no `hlc` calls happen.
        EXPECT_EQ(logHas(host, "The file /usr/bin/hlcctl cannot be found."), std::string(c.hlc) == "no")
            << host.log();
    }
}

TEST(RunningServerProduct, WarningNamesTheActionTwiceAndCancelEnds) {
    const struct {
        const char* name;
        const char* action;
        const char* gerund;
        Strings keys;
        Strings confirm;
        int status;  // the scene's result, or the installer's exit code
        Strings hlcCalls;
    } cases[] = {
        {"upgrade, go on", "upgrade", "upgrading", {"Enter"}, {}, 0,
         {"hlcsrvctl shutdown --force", "halcrest-server stop"}},
        {"install, cancel confirmed", "install", "installing", {"Tab", "Enter"}, kConfirmYes, EXIT_CANCELLED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host({"HLC=yes"});
        // Exit code 113 makes the probe report the product as running, which is what brings up the
        // warning.
        Tmux term(tmuxScene(host, {"check_running_halcrest", c.action}, {"KEL_INSTCHECK_EXITS=113"}));
        ASSERT_TRUE(term.waitFor("Warning"));
        // These two waits check that the action's gerund appears both in the statement and in the
        // question.
        ASSERT_TRUE(term.waitFor(std::string("You are about to start ") + c.gerund)) << term.screen();
        ASSERT_TRUE(term.waitFor(std::string("proceed to ") + c.gerund + "?")) << term.screen();
        // Upgrade goes on with Enter and gets shutdown plus stop. Install moves to Cancel with Tab
        // and confirms, so `EXIT_CANCELLED` comes with no `hlc` calls at all.
        answer(term, c.keys, c.confirm);
        EXPECT_EQ(term.waitExit(), c.status) << term.screen();
        EXPECT_EQ(SimHost::lines(host.state() + "/tools/hlc.calls"), c.hlcCalls);
    }
}

TEST(RunningServerProduct, FailedProbeOffersRetryWithItsOutput) {
    const struct {
        const char* name;
        const char* exits;
        const char* outs;
        bool secondQuestion;  // cancelled there
        int status;
        size_t probeRuns;
    } cases[] = {
        {"retry, then the probe passes", "9 0", "probe: lock held by pid 42", false, 0, 2},
        // The second run prints nothing: the first run's text stays on show.
        {"retry, then cancel", "9", "probe: lock held by pid 42;", true, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host({"HLC=yes"});
        // The probe's first run exits 9 in both cases; in the first case its second run exits 0,
        // ending the scene with status 0.
        Tmux term(tmuxScene(host, {"check_running_halcrest"},
                            {std::string("KEL_INSTCHECK_EXITS=") + c.exits, std::string("KEL_INSTCHECK_OUTS=") + c.outs}));
        ASSERT_TRUE(term.waitFor("probe: lock held by pid 42")) << term.screen();
        EXPECT_NE(term.screen().find("Retry"), std::string::npos);
        // Answers the first question; the probe then runs a second time, making `probeRuns` 2 in
        // both cases.
        term.send({"Enter"});  // Retry has the focus
        if (c.secondQuestion) {
            // Waits for the second probe record before looking for Retry again. The first
            // question's text is still on screen, so `waitFor` alone could match the old dialog.
            ASSERT_TRUE(pollUntil([&] { return records(host, "InstallationCheck").size() == 2; }));
            ASSERT_TRUE(term.waitFor("Retry")) << term.screen();
            ASSERT_TRUE(term.waitFor("probe: lock held by pid 42")) << term.screen();
            // Tab moves the focus from Retry to Cancel, and the confirmed cancel gives status 1
            // here rather than `EXIT_CANCELLED`.
            answer(term, {"Tab", "Enter"}, kConfirmYes);
        }
        EXPECT_EQ(term.waitExit(), c.status) << term.screen();
        EXPECT_EQ(records(host, "InstallationCheck").size(), c.probeRuns);
        // Neither run reports 112 or 113, so no shutdown is expected, only the stop.
        EXPECT_EQ(SimHost::lines(host.state() + "/tools/hlc.calls"), Strings{"halcrest-server stop"});
    }
}

// ---- processor probes ---------------------------------------------------------------

TEST(ProcessorProbes, HardwareVirtualizationIsTheProbesStatus) {
    // Gives the third case a bundle where the probe is absent.
    BundleWithout noProbe({"installer/cpu_check"});
    const struct {
        const char* name;
        std::string bundle;
        const char* exitCode;
        int result;
        const char* logged;
    } cases[] = {
        {"probe agrees", kBundle, "0", 0, "check_hardware_virtualization: ./installer/cpu_check return 0"},
        {"probe refuses", kBundle, "3", 3, "check_hardware_virtualization: ./installer/cpu_check return 3"},
        {"no probe in the bundle", noProbe.root, "3", 0, "check_hardware_virtualization: (not found) return 0"},
    };
    // With no probe, the set exit code 3 has no effect: status 0 and a `(not found) return 0` log
    // line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host;
        const RunResult r = plainScene(host, {"check_hardware_virtualization"},
                                       {std::string("KEL_CPU_CHECK_EXIT=") + c.exitCode}, c.bundle);
        EXPECT_EQ(r.status, c.result) << r.out << r.err;
        EXPECT_TRUE(logHas(host, c.logged)) << host.log();
    }
}

TEST(ProcessorProbes, LongModeFlagOfThisMachine) {
    // Works out the expected answer from this machine's own CPU flags, so the result differs
    // between machines.
    std::ifstream cpuinfo("/proc/cpuinfo");
    bool lm = false;
    std::string line;
    // `regex_match` must cover the whole line, hence the trailing `.*`. The `\b` anchors make
    // `"flags : fpu lm sse"` match but `"flags : fpu clm"` not.
    const std::regex flags(R"(^flags\b.*\blm\b.*)");
    while (std::getline(cpuinfo, line))
        lm = lm || std::regex_match(line, flags);
    SimHost host;
    const RunResult r = plainScene(host, {"check_cpu_amd64"});
    // The sense is inverted: status 1 when `lm` is present, 0 when absent.
    EXPECT_EQ(r.status, lm ? 1 : 0) << r.out << r.err;
    // The logged grep status in brackets is 0 when `lm` is found and 1 otherwise. The doubled
    // backslashes yield grep's `\<` and `\>` word anchors.
    EXPECT_TRUE(logHas(host, std::string("execCmd: grep -qs '^flags\\>.*\\<lm\\>' /proc/cpuinfo [") + (lm ? "0" : "1") +
                                 "]"))
        << host.log();
}

TEST(ProcessorProbes, FileExistsMeansReadableByThisProcess) {
    TempDir t;
    // Mode 0755 on the directory lets other users reach the files inside it; the files themselves
    // are 0644 and 0600.
    fs::permissions(t.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    writeFile(t.path + "/open", "x", 0644);
    writeFile(t.path + "/closed", "x", 0600);
    const struct {
        const char* name;
        std::string path;
        bool asNobody;
        int result;
    } cases[] = {
        {"readable", t.path + "/open", false, 0},
        {"missing", t.path + "/missing", false, 1},
        {"readable by others", t.path + "/open", true, 0},
        {"not readable by this process", t.path + "/closed", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv;
        if (c.asNobody)
            argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // Runs the driver directly without a host or log. `argv` is empty for the owner cases, so
        // the driver is then the command itself.
        argv.insert(argv.end(), {kScreenDriver, "--plain", "file_exists", c.path});
        const RunResult r = runProcess(argv);
        EXPECT_EQ(r.status, c.result) << r.out << r.err;
    }
}

// ---- conflicting products --------------------------------------------------------------

TEST(Conflicts, UnattendedRunsSkipEveryConflict) {
    // Copy for the last case, which has no conflict probe.
    BundleWithout noProbe({"installer/conflict_check"});
    const struct {
        const char* name;
        std::string bundle;
        const char* exitCode;
        int result;
        const char* logged;
    } cases[] = {
        {"no conflict", kBundle, "0", 0, "check conflict products: ./installer/conflict_check return 0"},
        {"conflicting installation skipped", kBundle, "1", 0,
         "check conflict products: ./installer/conflict_check return 0"},
        {"old desktop product skipped", kBundle, "2", 0, "check conflict products: ./installer/conflict_check return 0"},
        {"other status returned unasked", kBundle, "3", 3,
         "check conflict products: ./installer/conflict_check return 3"},
        {"no probe in the bundle", noProbe.root, "1", 0, "check conflict products: (not found) return 0"},
    };
    // Unattended runs turn exit codes 1 and 2 into status 0 with a `return 0` log line. Code 3 is
    // passed through, and a missing probe counts as 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host;
        const RunResult r = plainScene(host, {"check_conflicts"},
                                       {std::string("KEL_CONFLICT_EXIT=") + c.exitCode, "KEL_CONFLICT_OUT=conflict"},
                                       c.bundle);
        EXPECT_EQ(r.status, c.result) << r.out << r.err;
        // In plain runs the report appears on stdout, so `action=1` is looked for in `r.out` in
        // every case.
        EXPECT_NE(r.out.find("action=1\n"), std::string::npos) << r.out;
        EXPECT_TRUE(logHas(host, c.logged)) << host.log();
        // No removal happens unattended: neither the command-line tool nor `hk_remove` may be
        // called.
        EXPECT_TRUE(host.cliCalls().empty());
        EXPECT_TRUE(records(host, "hk_remove").empty());
    }
}

TEST(Conflicts, NextRemovesTheConflictSkipLeavesItCancelEnds) {
    const struct {
        const char* name;
        const char* exitCode;
        Strings keys;
        int status;  // the scene's result, or the installer's exit code
        size_t cliRuns;
        size_t hkRuns;
        // On Next, exit 1 calls the command-line tool once, while exit 2 runs `hk_remove` once and
        // logs its `return 0` instead of the probe's.
        const char* logged;  // nullptr: no end-of-check line (the process ended)
    } cases[] = {
        {"conflicting installation, Next", "1", {"Enter"}, 0, 1, 0,
         "check conflict products: ./installer/conflict_check return 0"},
        {"conflicting installation, Skip", "1", {"Tab", "Enter"}, 0, 0, 0,
         "check conflict products: ./installer/conflict_check return 0"},
        {"old desktop product, Next", "2", {"Enter"}, 0, 0, 1, "check conflict products: ./installer/hk_remove return 0"},
        {"old desktop product, Skip", "2", {"Tab", "Enter"}, 0, 0, 0,
         "check conflict products: ./installer/conflict_check return 0"},
        {"Cancel ends at once", "1", {"Tab", "Tab", "Enter"}, EXIT_CANCELLED, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host;
        Tmux term(tmuxScene(host, {"check_conflicts"},
                            {std::string("KEL_CONFLICT_EXIT=") + c.exitCode,
                             "KEL_CONFLICT_OUT=Halcrest Desktop 1.0 must go first."}));
        ASSERT_TRUE(term.waitFor("Kelvarin Installer")) << term.screen();
        ASSERT_TRUE(term.waitFor("Halcrest Desktop 1.0 must go first.")) << term.screen();
        term.send(c.keys);
        // Cancel needs no confirmation here; the next line checks that the question never
        // appeared.
        EXPECT_EQ(term.waitExit(), c.status) << term.screen();
        EXPECT_EQ(term.screen().find("Are you sure"), std::string::npos);
        // The action is back at installing after a removal.
        EXPECT_EQ(readFile(reportPath(host)), c.status == 0 ? "action=1\n" : "");
        EXPECT_EQ(host.cliCalls().size(), c.cliRuns);
        if (c.cliRuns) {
            // The recorded call must end with `-e Manifest`, preceded by a space or the start of
            // the line.
            EXPECT_TRUE(std::regex_search(host.cliCalls()[0], std::regex(R"((^| )-e Manifest$)")))
                << host.cliCalls()[0];
        }
        EXPECT_EQ(records(host, "hk_remove").size(), c.hkRuns);
        if (c.logged) {
            EXPECT_TRUE(logHas(host, c.logged)) << host.log();
        } else {
            // With no end-of-check line, the driver's own exit message shows how the cancelled run
            // ended.
            EXPECT_TRUE(logHas(host, "Exiting with code 10")) << host.log();
        }
    }
}

TEST(Conflicts, OldDesktopProductWithoutItsRemoverIsFatal) {
    // The probe reports the old desktop product (2), but the remover is missing from this copy.
    BundleWithout noRemover({"installer/hk_remove"});
    SimHost host;
    Tmux term(tmuxScene(host, {"check_conflicts"}, {"KEL_CONFLICT_EXIT=2", "KEL_CONFLICT_OUT=Old desktop product found."},
                        noRemover.root));
    ASSERT_TRUE(term.waitFor("Old desktop product found.")) << term.screen();
    term.send({"Enter"});
    // Next tries the removal, which cannot happen without the remover, so an error dialog appears;
    // Enter dismisses it.
    ASSERT_TRUE(term.waitFor("Error while removing Halcrest Workstation 2.2.")) << term.screen();
    term.send({"Enter"});
    EXPECT_EQ(term.waitExit(), EXIT_FATAL);
    // The same text is logged with an `Error: ` prefix.
    EXPECT_TRUE(logHas(host, "Error: Error while removing Halcrest Workstation 2.2.")) << host.log();
}

// ---- Xen ------------------------------------------------------------------------------------

TEST(XenQuestion, ScopeChoices) {
    const struct {
        const char* name;
        Strings keys;
        Strings confirm;
        int status;  // the scene's result, or the installer's exit code
        const char* report;
    } cases[] = {
        {"the entire server is preselected", {"Enter"}, {}, 0, "asked\nis_xen=0\n"},
        {"Xen virtual machines only", {"Down", "Enter"}, {}, 0, "asked\nis_xen=1\n"},
        {"Cancel, confirmed", {"Tab", "Tab", "Enter"}, kConfirmYes, EXIT_CANCELLED, "asked\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host;
        Tmux term(tmuxScene(host, {"ask_xen_installation"}));
        ASSERT_TRUE(term.waitFor("The installer has detected the Xen virtualization layer")) << term.screen();
        EXPECT_NE(term.screen().find("Xen Virtualization Layer Detected"), std::string::npos) << term.screen();
        ASSERT_TRUE(term.waitFor("Migrate Xen virtual machines only")) << term.screen();
        EXPECT_NE(term.screen().find("Migrate the entire server"), std::string::npos);
        answer(term, c.keys, c.confirm);
        EXPECT_EQ(term.waitExit(), c.status) << term.screen();
        // The report always starts with `asked`. `is_xen` is 0 for the preselected entire server
        // and 1 after Down. A confirmed cancel leaves only `asked`.
        EXPECT_EQ(readFile(reportPath(host)), c.report);
    }
}

TEST(XenQuestion, UnattendedMigratesTheEntireServer) {
    SimHost host;
    const RunResult r = plainScene(host, {"ask_xen_installation"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Plain output starts with a `RESULT` line with the scene's result, followed by the report
    // lines; the entire server is chosen without a question.
    EXPECT_EQ(r.out, "RESULT 0\nasked\nis_xen=0\n");
}

}  // namespace
