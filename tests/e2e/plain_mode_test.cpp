// Plain mode: the dialogs as lines, typed at as a person would in a real
// terminal (tmux) on the simulated host. Each road runs on the full screen
// and in plain mode (asked for with --ui=plain, and chosen for TERM=dumb):
// the same tools run, the same status and the same log come out, and the
// terminal is sent nothing but lines. A terminal lost at any prompt, or
// while a command runs, ends the run as it does on the full screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "common/state.h"
#include "bundle_copy.h"
#include "install_texts.h"
#include "robustness.h"
#include "scene_terminal.h"
#include "simhost.h"
#include "tmux.h"

using namespace kel;

namespace {

const std::string kPrintk = "4\t4\t1\t7\n";
const std::string kPmInstall = "./installer/pm.sh --install kel --logfile " + kLogPath;

// ---- what the terminal is sent ------------------------------------------------

// Only text and line ends: no escape or control sequence, no character-set
// shift, no carriage return but the one before a line feed, no box drawing.
::testing::AssertionResult onlyPlainLines(const std::string& raw) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
    for (std::size_t i = 0; i < raw.size();) {
        const unsigned char c = at(i);
        const char* what = nullptr;
        std::size_t len = 1;
        if (c == '\r') {
            if (i + 1 >= raw.size() || raw[i + 1] != '\n')
                what = "a carriage return";
        } else if (c == 0x1b) {
            what = "an escape sequence";
        } else if (c < 0x20 && c != '\n') {
            what = "a control character";
        } else if (c == 0x7f) {
            what = "a delete";
        } else if (c >= 0x80) {
            // A UTF-8 character: its code point.
            len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
            unsigned long cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0f : c & 0x1f;
            for (std::size_t k = 1; len > 0 && k < len; ++k) {
                if (i + k >= raw.size() || (at(i + k) & 0xc0) != 0x80)
                    len = 0;
                else
                    cp = cp << 6 | (at(i + k) & 0x3f);
            }
            if (len == 0)
                what = "a byte that is no character";
            else if (cp >= 0x80 && cp <= 0x9f)
                what = "a C1 control";
            else if (cp >= 0x2500 && cp <= 0x25ff)
                what = "box drawing";
        }
        if (what) {
            const std::size_t from = i > 40 ? i - 40 : 0;
            return ::testing::AssertionFailure()
                << what << " at byte " << i << " after: " << ::testing::PrintToString(raw.substr(from, i - from));
        }
        i += len == 0 ? 1 : len;
    }
    return ::testing::AssertionSuccess();
}

// What the terminal was sent, byte by byte: the command runs under script(1)
// with a record file.
struct Recorded {
    TempDir dir;
    std::string file() const { return dir.path + "/typescript"; }
    std::string raw() const { return readFile(file()); }
    // The record without script's own first and last lines, and with the
    // terminal's line ends made plain.
    std::string transcript() const {
        std::string text = raw();
        text.erase(0, text.find('\n') + 1);
        text.erase(text.rfind("\nScript done") == std::string::npos ? text.size() : text.rfind("\nScript done"));
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    std::string command(const std::string& line) const {
        return "script -qfec " + shellQuote(line) + " " + shellQuote(file());
    }
};

// ---- answering in plain mode --------------------------------------------------

// One answer: the text that shows the dialog, then what is typed at its
// prompt before Enter ("": Enter alone). With pages set, every "Enter: next
// page" on the way is answered with Enter first.
struct Answer {
    std::string shows;
    std::string typed = "";
    bool pages = false;
};

const std::regex kPrompt(
    R"(Choose a number \(Enter: \d+\):|Enter: next page|Press Enter to (continue|exit)\.|User Name:|Password:)");

// The prompt on the cursor's row, once the program waits there ("" if none).
std::string promptAtCursor(const Tmux& t) {
    const std::string row = t.row(t.cursor().second);
    std::smatch m;
    return std::regex_search(row, m, kPrompt) ? m.str(0) : "";
}

// Waits until text shows and a prompt waits for an answer.
::testing::AssertionResult waitForPrompt(Tmux& t, const std::string& text) {
    if (!t.waitFor(text, std::chrono::seconds(30)))
        return ::testing::AssertionFailure() << "\"" << text << "\" does not show:\n" << t.screen();
    if (!pollUntil([&] { return !promptAtCursor(t).empty(); }, std::chrono::seconds(30)))
        return ::testing::AssertionFailure() << "no prompt after \"" << text << "\":\n" << t.screen();
    return ::testing::AssertionSuccess();
}

// Typed ahead, a line waits in the terminal until the program reads it, so
// an answer may go while the prompt before it is still on the cursor's row.
::testing::AssertionResult answerPlain(Tmux& t, const std::vector<Answer>& answers) {
    for (const Answer& a : answers) {
        if (auto shown = waitForPrompt(t, a.shows); !shown)
            return shown;
        while (a.pages && promptAtCursor(t) == "Enter: next page") {
            const std::string before = t.screen();
            t.send({"Enter"});
            if (!pollUntil([&] { return t.screen() != before && !promptAtCursor(t).empty(); }, std::chrono::seconds(30)))
                return ::testing::AssertionFailure() << "no prompt after a page:\n" << t.screen();
        }
        if (!a.typed.empty())
            t.send({a.typed});
        t.send({"Enter"});
    }
    return ::testing::AssertionSuccess();
}

// ---- what a run leaves --------------------------------------------------------

// The log with every time stamp the same, so that runs compare.
std::string sameTimes(const std::string& log) {
    static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}: )");
    return std::regex_replace(log, stamp, "<time>: ");
}

// The stand-in tools' records: each tool's calls, one line of arguments each.
std::map<std::string, std::string> toolCalls(const SimHost& host) {
    std::map<std::string, std::string> calls;
    const std::filesystem::path dir = host.state() + "/tools";
    if (!std::filesystem::exists(dir))
        return calls;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".calls")
            calls[e.path().filename().string()] = readFile(e.path().string());
    return calls;
}

struct Outcome {
    int status = -1;
    std::string log;
    std::map<std::string, std::string> calls;
    std::vector<std::string> cli;
    std::string printk;
    std::string transcript;  // plain mode only
    std::string raw;
};

Outcome outcomeOf(const SimHost& host, int status) {
    return {status, host.log(), toolCalls(host), host.cliCalls(), host.printk(), "", ""};
}

// ---- the roads ------------------------------------------------------------------

const Step kFullWelcome = {{}, "Welcome to Kelvarin Installer!"};
// The licence starts with the focus on " Decline ".
const Step kFullLicence = {{"Enter"}, "Decline"};
const Answer kWelcome = {"Welcome to Kelvarin Installer!"};
const Answer kAccept = {"License Agreement", "1", true};

struct Road {
    const char* name;
    std::vector<std::string> settings;  // the host's
    std::vector<std::string> env;       // the tools' scenario
    std::vector<Step> fullScreen;       // keys on the full screen, the last one sent without a wait
    std::vector<Answer> plain;          // lines typed in plain mode
    int status;
    std::vector<std::string> cli;        // the installation tool's runs
    std::vector<std::string> transcript;  // lines of the plain dialogue, in this order
};

const std::vector<Road>& roads() {
    const std::string upgradeRemoval = cliArgs("-e --skip-sections config " + kAgentManifest);
    static const std::vector<Road> all = {
        {"fresh_installation",
         {},
         {},
         {kFullWelcome, kFullLicence, {{"BTab", "Enter"}, "Component Installation"}, {{"Enter"}, "we recommend"},
          {{"Enter"}, "Kelvarin Installation Completed"}, {{"Enter"}}},
         {kWelcome, kAccept, {"Component Installation"}, {"Components installation"},
          {"Kelvarin Installation Completed"}},
         EXIT_DONE,
         {cliArgs("-i Manifest")},
         {"Kelvarin Installer", "  1. Next >", "  2. Cancel", "Choose a number (Enter: 1): ", "License Agreement",
          "KELVARIN AGENT LICENCE AGREEMENT", "Enter: next page ", "  1. Accept", "  2. Decline",
          "Choose a number (Enter: 2): 1", "Component Installation", "- kel-runtime",
          "Please wait while downloading is in progress", "Done", "installing: 0%", "Components installation",
          "- kel-extras-doc", "Press Enter to continue. ", "Kelvarin Installation Completed",
          "You have successfully completed installing Kelvarin for Linux.", "Press Enter to exit. "}},
        {"upgrade_through_the_list",
         {"AGENT=yes"},
         // Each run reports half its work, then pauses: the second half is
         // a tenth of the scale more than a second after the start.
         {"KEL_PM_CHECK_OUT=", "KEL_CLI_LINES=[ 50%] Halfway\\n", "KEL_CLI_HOLD=1.2"},
         {kFullWelcome, {{"Enter"}, "Please select action to perform"}, kFullLicence,
          {{"BTab", "Enter"}, "Kelvarin Updating Completed"}, {{"Enter"}}},
         {kWelcome, {"Please select action to perform"}, kAccept, {"Kelvarin Updating Completed"}},
         EXIT_DONE,
         {upgradeRemoval, cliArgs("-i Manifest")},
         {"Upgrade components", "  1. Upgrade", "  2. Remove", "  3. Cancel", "Choose a number (Enter: 1): ",
          "upgrading: 0%", "upgrading: 75%", "Kelvarin Updating Completed"}},
        {"removal_through_the_list",
         {"AGENT=yes"},
         {},
         {kFullWelcome, {{"Enter"}, "Please select action to perform"}, {{"Down", "Enter"}, "successfully removed"},
          {{"Enter"}}},
         {kWelcome, {"Please select action to perform", "2"}, {"successfully removed"}},
         EXIT_DONE,
         {cliArgs("-e " + kAgentManifest)},
         {"Choose a number (Enter: 1): 2", "removing: 0%", "You have successfully removed Kelvarin for Linux."}},
        {"declined_licence",
         {},
         {},
         {kFullWelcome, kFullLicence, {{"Enter"}}},
         {kWelcome, {"License Agreement", "", true}},
         EXIT_CANCELLED,
         {},
         {"  1. Accept", "  2. Decline", "Choose a number (Enter: 2): "}},
        {"cancel_then_confirm",
         {},
         {},
         {kFullWelcome, {{"Tab", "Enter"}, "Are you sure you want to cancel?"}, {{"BTab", "Enter"}}},
         {{"Welcome to Kelvarin Installer!", "2"}, {"Are you sure you want to cancel?", "1"}},
         EXIT_CANCELLED,
         {},
         {"Choose a number (Enter: 1): 2", "Warning", "Are you sure you want to cancel?", "  1. Yes", "  2. No",
          "Choose a number (Enter: 2): 1"}},
        {"cancel_then_go_back",
         {},
         {},
         {kFullWelcome, kFullLicence, {{"BTab", "Enter"}, "Component Installation"},
          {{"Tab", "Enter"}, "Are you sure you want to cancel?"},
          // " No " has the focus; back on the question, Cancel still has it.
          {{"Enter"}, "Do you want to install them now?"}, {{"BTab", "Enter"}, "we recommend"},
          {{"Enter"}, "Kelvarin Installation Completed"}, {{"Enter"}}},
         {kWelcome, kAccept, {"Component Installation", "2"}, {"Are you sure you want to cancel?"},
          {"Component Installation"}, {"Components installation"}, {"Kelvarin Installation Completed"}},
         EXIT_DONE,
         {cliArgs("-i Manifest")},
         {"Component Installation", "Choose a number (Enter: 1): 2", "Are you sure you want to cancel?",
          "Choose a number (Enter: 2): ", "Component Installation", "Choose a number (Enter: 1): ",
          "Kelvarin Installation Completed"}},
        {"wrong_answer_then_right_one",
         {},
         {},
         {kFullWelcome, kFullLicence, {{"Enter"}}},
         {{"Welcome to Kelvarin Installer!", "next"}, {"Please type a number", "3"}, {"Please type a number", "1"},
          {"License Agreement", "2", true}},
         EXIT_CANCELLED,
         {},
         {"Choose a number (Enter: 1): next", "Please type a number from 1 to 2, or just press Enter.",
          "Choose a number (Enter: 1): 3", "Please type a number from 1 to 2, or just press Enter.",
          "Choose a number (Enter: 1): 1", "License Agreement", "Choose a number (Enter: 2): 2"}},
        {"disk_space_question_with_a_retry",
         {},
         {"KEL_DISK_EXITS=2 0", "KEL_DISK_OUT=Only 12 MB free in /usr.", "KEL_PM_CHECK_OUT="},
         {kFullWelcome, kFullLicence, {{"BTab", "Enter"}, "Only 12 MB free in /usr."},
          {{"Enter"}, "Kelvarin Installation Completed"}, {{"Enter"}}},
         {kWelcome, kAccept, {"Only 12 MB free in /usr."}, {"Kelvarin Installation Completed"}},
         EXIT_DONE,
         {cliArgs("-i Manifest")},
         {"Not enough disk space", "Only 12 MB free in /usr.", "  1. Next >", "  2. Cancel",
          "Choose a number (Enter: 1): ", "installing: 0%"}},
        {"an_error",
         {},
         {"KEL_PM_CHECK_OUT=", "KEL_CLI_EXIT=1"},
         {kFullWelcome, kFullLicence, {{"BTab", "Enter"}, "Error during configuration Kelvarin."}, {{"Enter"}}},
         {kWelcome, kAccept},
         EXIT_FATAL,
         {cliArgs("-i Manifest")},
         {"installing: 0%", "Error", "Error during configuration Kelvarin. Look at " + kLogPath,
          "for more information."}},
        {"failed_upgrade_says_the_agent_was_removed",
         {"AGENT=yes"},
         {"KEL_PM_CHECK_OUT=", "KEL_CLI_EXITS=0 1"},
         {kFullWelcome, {{"Enter"}, "Please select action to perform"}, kFullLicence,
          {{"BTab", "Enter"}, "The installed agent was removed"}, {{"Enter"}}},
         {kWelcome, {"Please select action to perform"}, kAccept},
         EXIT_FATAL,
         {upgradeRemoval, cliArgs("-i Manifest")},
         {"upgrading: 0%", "Error", "Error during configuration Kelvarin. Look at " + kLogPath,
          "for more information.", "", "The installed agent was removed; its configuration was kept."}},
    };
    return all;
}

Outcome runFullScreen(const Road& road) {
    SimHost host(road.settings);
    Tmux t(host.commandLine({}, road.env));
    EXPECT_TRUE(play(t, road.fullScreen)) << t.screen();
    return outcomeOf(host, t.waitExit());
}

// The road in plain mode, in a terminal of cols x rows: prefix goes before
// the installer's command line (TERM=...), args after it.
Outcome runPlain(const Road& road, const std::string& prefix, const std::vector<std::string>& args, int cols = 80,
                 int rows = 24) {
    SimHost host(road.settings);
    Recorded rec;
    Tmux t(rec.command(prefix + host.commandLine(args, road.env)), cols, rows);
    EXPECT_TRUE(answerPlain(t, road.plain));
    Outcome out = outcomeOf(host, t.waitExit());
    out.transcript = rec.transcript();
    out.raw = rec.raw();
    return out;
}

// The lines appear in the transcript in this order, each as a line's start.
::testing::AssertionResult saysInOrder(const std::string& transcript, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = transcript.find("\n" + line, at == 0 ? 0 : at - 1);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing (in order): \"" << line << "\"\ntranscript:\n" << transcript;
        at = found + 1 + line.size();
    }
    return ::testing::AssertionSuccess();
}

class PlainRoad : public ::testing::TestWithParam<const Road*> {};

std::string roadName(const ::testing::TestParamInfo<const Road*>& info) {
    return info.param->name;
}

std::vector<const Road*> roadList() {
    std::vector<const Road*> out;
    for (const Road& r : roads())
        out.push_back(&r);
    return out;
}

TEST_P(PlainRoad, RunsAsTheFullScreenWithTheSameAnswers) {
    const Road& road = *GetParam();
    const Outcome full = runFullScreen(road);
    EXPECT_EQ(full.status, road.status);
    EXPECT_EQ(full.cli, road.cli);
    const struct {
        const char* name;
        std::string prefix;
        std::vector<std::string> args;
    } faces[] = {
        {"--ui=plain", "", {"--ui=plain"}},
        {"TERM=dumb", "TERM=dumb ", {}},
    };
    for (const auto& face : faces) {
        SCOPED_TRACE(face.name);
        const Outcome plain = runPlain(road, face.prefix, face.args);
        EXPECT_EQ(plain.status, road.status) << plain.transcript;
        EXPECT_EQ(plain.cli, road.cli);
        EXPECT_EQ(plain.calls, full.calls);
        EXPECT_EQ(sameTimes(plain.log), sameTimes(full.log));
        EXPECT_EQ(plain.printk, kPrintk);
        EXPECT_TRUE(onlyPlainLines(plain.raw));
        EXPECT_TRUE(saysInOrder(plain.transcript, road.transcript));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, PlainRoad, ::testing::ValuesIn(roadList()), roadName);

// Display columns of a line of English text (no wide characters).
std::size_t columnsOf(const std::string& line) {
    return cellCount(line);
}

TEST(PlainMode, SmallTerminalGetsPlainModeAndTheInstallationCompletes) {
    // The fresh installation, answered by texts that a line of 29 columns
    // holds whole, near the prompts of a terminal of 10 rows.
    Road road = roads().front();
    road.plain = {{"  2. Cancel"}, kAccept, {"- kel-extras-doc"}, {"Components installation"}, {"Congratulations!"}};
    const Outcome plain = runPlain(road, "", {}, 30, 10);
    EXPECT_EQ(plain.status, EXIT_DONE) << plain.transcript;
    EXPECT_EQ(plain.cli, road.cli);
    EXPECT_TRUE(onlyPlainLines(plain.raw));
    // Every line, prompts and typed answers included, fits the 30 columns.
    std::istringstream lines(plain.transcript);
    std::string line;
    int pages = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(columnsOf(line), 30u) << line;
        pages += line.rfind("Enter: next page", 0) == 0 ? 1 : 0;
    }
    // The licence comes a page of the terminal's height at a time.
    EXPECT_GE(pages, 5) << plain.transcript;
    EXPECT_TRUE(saysInOrder(plain.transcript, {"Welcome to Kelvarin", "Installer!", "License Agreement",
                                               "KELVARIN AGENT LICENCE", "Copyright (c) Halcrest. All",
                                               "  1. Accept", "Kelvarin Installation", "Completed"}));
}

// Japanese (two columns a character, no blanks between words) and Russian
// (two bytes a character) wrap by display columns too: cancelled at once on
// a terminal of 30 columns, every line fits it and the welcome is all there.
TEST(PlainMode, JapaneseAndRussianLinesFitByColumns) {
    struct Case {
        const char* lang;
        std::string cancel, prompt, yes;
        std::vector<std::string> welcome;  // fragments, each whole on a line
    };
    const std::vector<Case> cases = {
        {"ja_JP.UTF-8", "  2. キャンセル", "番号を選んでください", "  1. はい",
         {"Kelvarin インストーラー", "このインストーラーは、Corvane", "をインストールします。"}},
        {"ru_RU.UTF-8", "  2. Отмена", "Выберите номер", "  1. Да",
         {"Установщик Kelvarin", "Добро пожаловать в", "Нажмите «Далее»,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        SimHost host;
        Recorded rec;
        Tmux t(rec.command(host.commandLine({"--ui=plain"}, {"LC_ALL=", "LANGUAGE=", std::string("LANG=") + c.lang})),
               30, 10);
        ASSERT_TRUE(t.waitFor(c.cancel)) << t.screen();
        ASSERT_TRUE(t.waitFor(c.prompt)) << t.screen();
        t.send({"2", "Enter"});
        ASSERT_TRUE(t.waitFor(c.yes)) << t.screen();
        t.send({"1", "Enter"});
        EXPECT_EQ(t.waitExit(), EXIT_CANCELLED) << t.screen();
        EXPECT_TRUE(onlyPlainLines(rec.raw()));
        std::istringstream lines(rec.transcript());
        std::string line;
        std::size_t widest = 0;
        while (std::getline(lines, line))
            widest = std::max(widest, columnsOf(line));
        EXPECT_LE(widest, 30u) << rec.transcript();
        EXPECT_TRUE(saysInOrder(rec.transcript(), c.welcome));
    }
}

TEST(PlainMode, FaceFollowsTheOptionAndTheTerminal) {
    const std::string tooSmall =
        "The terminal has 30 columns and 10 rows; the installer's screens need at least 43 columns and 14 rows.";
    struct Case {
        const char* name;
        std::string prefix;
        std::vector<std::string> args;
        int cols, rows;
        bool plain;
        std::string refusal;  // --ui=full where the full screen cannot be drawn
    } cases[] = {
        {"auto, dumb terminal", "TERM=dumb ", {}, 80, 24, true, ""},
        {"auto, unknown terminal", "TERM=kel-no-such-terminal ", {}, 80, 24, true, ""},
        {"auto, TERM unset", "env -u TERM ", {}, 80, 24, true, ""},
        {"auto, too small", "", {}, 30, 10, true, ""},
        {"plain where the full screen could draw", "", {"--ui=plain"}, 80, 24, true, ""},
        {"full, too small", "", {"--ui=full"}, 30, 10, false, tooSmall},
        {"full, dumb terminal", "TERM=dumb ", {"--ui=full"}, 80, 24, false,
         "The terminal type \"dumb\" cannot draw the installer's screens."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host;
        Recorded rec;
        Tmux t(rec.command(c.prefix + host.commandLine(c.args)), c.cols, c.rows);
        if (!c.plain) {
            EXPECT_EQ(t.waitExit(), EXIT_USAGE) << t.screen();
            EXPECT_TRUE(logEndsWith(host.log(), {"Error: " + c.refusal, "Exiting with code 2"})) << host.log();
            EXPECT_EQ(host.printk(), kPrintk);
            continue;
        }
        // Cancelled at once: the welcome as lines, then the confirmation.
        EXPECT_TRUE(answerPlain(t, {{"  2. Cancel", "2"}, {"  2. No", "1"}}));
        EXPECT_EQ(t.waitExit(), EXIT_CANCELLED) << t.screen();
        EXPECT_TRUE(onlyPlainLines(rec.raw()));
        EXPECT_TRUE(logEndsWith(host.log(), {"Exiting with code 10"}));
    }
}

TEST(PlainMode, OnlyAPersonAtATerminalAnswers) {
    const std::string notIn =
        "Standard input is not a terminal.\nRun the installer from a terminal, with TERM set to its type, or use "
        "--install or --remove for an unattended run.";
    SimHost host;
    const RunResult r = host.run({"--ui=plain"});
    EXPECT_EQ(r.status, EXIT_USAGE);
    EXPECT_EQ(r.err, notIn + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(logEndsWith(host.log(), {"Error: Standard input is not a terminal.", "Exiting with code 2"}));
    EXPECT_TRUE(host.cliCalls().empty());
}

TEST(PlainMode, UnattendedRunsIgnoreTheOption) {
    std::optional<RunResult> plainRun;
    std::string plainLog;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--install"}, {"--install", "--ui=plain"}, {"--ui=full", "--install"}}) {
        SCOPED_TRACE(args.back());
        SimHost host;
        const RunResult r = host.run(args);
        EXPECT_EQ(r.status, EXIT_DONE) << r.err;
        EXPECT_TRUE(host.agentInstalled());
        if (!plainRun) {
            plainRun = r;
            plainLog = sameTimes(host.log());
            continue;
        }
        EXPECT_EQ(r.out, plainRun->out);
        EXPECT_EQ(r.err, plainRun->err);
        EXPECT_EQ(sameTimes(host.log()), plainLog);
    }
}

TEST(PlainMode, UnsignedBundleAsksAsLines) {
    if (KEL_REQUIRE_SIGNATURE_BUILT)
        GTEST_SKIP() << "this build refuses unsigned bundles (KEL_REQUIRE_SIGNATURE=ON)";
    const struct {
        const char* name;
        std::vector<Answer> answers;  // from the warning on
        std::vector<std::string> transcript;
    } cases[] = {
        {"cancel, confirmed", {{"trust where the bundle came from.", "2"}, {"cancel?", "1"}}, {"Warning"}},
        // Past the warning, the welcome: cancelled there.
        {"go on", {{"trust where the bundle came from."}, {"Welcome to Kelvarin Installer!", "2"}, {"cancel?", "1"}},
         {"Warning", "Kelvarin Installer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host;
        Bundle b;
        std::filesystem::remove(b.root + "/SHA256SUMS");
        std::filesystem::remove(b.root + "/SHA256SUMS.minisig");
        Recorded rec;
        Tmux t(rec.command(host.commandLine({"--ui=plain"}, kNoSudo, b.program())));
        EXPECT_TRUE(answerPlain(t, c.answers));
        EXPECT_EQ(t.waitExit(), EXIT_CANCELLED) << t.screen();
        EXPECT_TRUE(onlyPlainLines(rec.raw()));
        EXPECT_TRUE(saysInOrder(rec.transcript(), c.transcript));
        EXPECT_TRUE(host.cliCalls().empty());
    }
}

// ---- a terminal lost in plain mode ----------------------------------------------

// Where the run is when its terminal goes: a prompt waiting for an answer,
// or a command running.
struct Moment {
    const char* name;
    std::vector<std::string> settings;  // the host's
    std::vector<std::string> env;       // the tools' scenario
    std::vector<Answer> answers;        // on the way there
    std::string waitsAt;                // the prompt's dialog text ("" for a command)
    std::string tool;                   // its record shows the command runs
    std::string command;                // the command the log names
};

const std::vector<Moment>& moments() {
    static const std::vector<Moment> all = {
        {"welcome", {}, {}, {}, "Welcome to Kelvarin Installer!", "", ""},
        {"licence_page", {}, {}, {kWelcome}, "Enter: next page", "", ""},
        {"licence_choice", {}, {}, {kWelcome, {"License Agreement", "", false}}, "  2. Decline", "", ""},
        {"action_list", {"AGENT=yes"}, {}, {kWelcome}, "Please select action to perform", "", ""},
        {"cancel_confirmation", {}, {}, {{"Welcome to Kelvarin Installer!", "2"}}, "Are you sure you want to cancel?",
         "", ""},
        {"disk_space_question", {}, {"KEL_DISK_EXIT=2"}, {kWelcome, kAccept}, "Not enough disk space", "", ""},
        {"packages_question", {}, {}, {kWelcome, kAccept}, "Component Installation", "", ""},
        {"message", {}, {}, {kWelcome, kAccept, {"Component Installation"}}, "Components installation", "", ""},
        {"finish",
         {},
         {},
         {kWelcome, kAccept, {"Component Installation"}, {"Components installation"}},
         "Kelvarin Installation Completed",
         "",
         ""},
        {"probe", {}, {"KEL_DISK_DELAY=60"}, {kWelcome, kAccept}, "", "check_disk_space.sh",
         "./installer/check_disk_space.sh 2>&1"},
        {"spinner", {}, {"KEL_PM_DELAY=60"}, {kWelcome, kAccept, {"Component Installation"}}, "", "pm.sh",
         kPmInstall},
        {"progress_scale",
         {},
         {"KEL_PM_CHECK_OUT=", "KEL_CLI_LINES=[ 40%] Unpacking\\n", "KEL_CLI_HOLD=60"},
         {kWelcome, kAccept},
         "",
         "installer-cli",
         cliCommand("-i", "Manifest")},
    };
    return all;
}

enum class Loss { EndOfInput, HangUp };

struct LostCase {
    const Moment* moment;
    Loss loss;
    bool hangUpIgnored;
};

std::string lostName(const ::testing::TestParamInfo<LostCase>& info) {
    return std::string(info.param.moment->name) + (info.param.loss == Loss::HangUp ? "_HangUp" : "_EndOfInput") +
        (info.param.hangUpIgnored ? "_SighupIgnored" : "_SighupDelivered");
}

void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.moment->name << (c.loss == Loss::HangUp ? ", hang-up" : ", end of input")
        << (c.hangUpIgnored ? ", SIGHUP ignored" : ", SIGHUP delivered");
}

std::vector<LostCase> lostCases() {
    std::vector<LostCase> out;
    for (const Moment& m : moments())
        for (Loss loss : {Loss::EndOfInput, Loss::HangUp})
            for (bool ignored : {false, true})
                out.push_back({&m, loss, ignored});
    return out;
}

std::size_t calls(const SimHost& host, const std::string& tool) {
    return SimHost::lines(host.state() + "/tools/" + tool + ".calls").size();
}

// Where a process that should be gone is: its state and what it waits in.
std::string processState(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string state;
    std::istringstream status(readFile(proc + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0 || line.rfind("Sig", 0) == 0 || line.rfind("ShdPnd:", 0) == 0 ||
            line.rfind("TracerPid:", 0) == 0)
            state += line + "\n";
    return state + "wchan: " + readFile(proc + "/wchan") + "\nstack:\n" + readFile(proc + "/stack") + "syscall: " +
        readFile(proc + "/syscall") + "\nchildren: " + readFile(proc + "/task/" + std::to_string(pid) + "/children") +
        "\n";
}

class PlainTerminalLost : public ::testing::TestWithParam<LostCase> {};

TEST_P(PlainTerminalLost, IsNeverAnAnswerAndEndsTheRun) {
    const LostCase& c = GetParam();
    const Moment& m = *c.moment;
    SimHost host(m.settings);
    TempDir dir;
    const std::string status = dir.path + "/status";
    // The shell that reports the status survives the hang-up; simhost and
    // the installer get it as usual, or ignore it as under nohup.
    const std::vector<std::string> args = c.hangUpIgnored
        ? std::vector<std::string>{"--ignore-signal=HUP", kInstaller, "--ui=plain"}
        : std::vector<std::string>{"--ui=plain"};
    const std::string run = host.commandLine(args, m.env, c.hangUpIgnored ? "env" : kInstaller);
    // The package script's second call of a run installs.
    const std::size_t toolBefore = m.tool == "pm.sh" ? 1 : 0;
    pid_t pid = -1;
    std::size_t pmCalls = 0;
    std::size_t cliCalls = 0;
    std::optional<Tmux> t;
    t.emplace("trap '' HUP; env --default-signal=HUP " + run + "; echo $? >" + shellQuote(status));
    ASSERT_TRUE(answerPlain(*t, m.answers));
    if (m.tool.empty()) {
        ASSERT_TRUE(waitForPrompt(*t, m.waitsAt));
    } else {
        ASSERT_TRUE(pollUntil([&] { return calls(host, m.tool) > toolBefore; })) << t->screen();
    }
    pid = installerPid(host);
    ASSERT_GT(pid, 0);
    EXPECT_NE(host.printk(), kPrintk);
    pmCalls = host.pmCalls().size();
    cliCalls = host.cliCalls().size();
    if (c.loss == Loss::EndOfInput)
        t->send({"C-d"});
    else
        t.reset();  // The terminal goes away with its tmux server.
    if (!waitProcessGone(pid, std::chrono::seconds(10))) {
        std::string children = readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        std::string more;
        std::istringstream in(children);
        for (pid_t child; in >> child;)
            more += "child " + std::to_string(child) + ":\n" + processState(child) + readFile("/proc/" + std::to_string(child) + "/stat") + "\n";
        ADD_FAILURE() << processState(pid) << more;
    }
    // No tool that changes the host started after the loss.
    EXPECT_EQ(host.pmCalls().size(), pmCalls);
    EXPECT_EQ(host.cliCalls().size(), cliCalls);
    EXPECT_TRUE(pollUntil([&] { return !readFile(status).empty(); })) << "no exit status";
    EXPECT_EQ(readFile(status), std::to_string(TERMINAL_LOST_EXIT) + "\n");
    EXPECT_EQ(host.printk(), kPrintk);
    std::vector<std::string> tail;
    if (!m.command.empty())
        tail.push_back("Interrupted while running: " + m.command);
    tail.push_back(c.loss == Loss::EndOfInput ? "Lost the terminal: end of input" : "Lost the terminal: the terminal hung up");
    tail.push_back("Exiting with code 129");
    EXPECT_TRUE(logEndsWith(host.log(), tail));
    const auto entries = stamped(host.log());
    std::string last;
    for (std::size_t i = entries.size() > tail.size() ? entries.size() - tail.size() : 0; i < entries.size(); ++i)
        last += (last.empty() ? "" : " / ") + entries[i];
    std::printf("[ lost ] %s: status %s, pm.sh calls %zu, installer-cli calls %zu, log ends: %s\n",
                ::testing::PrintToString(c).c_str(), readFile(status).substr(0, 3).c_str(), host.pmCalls().size(),
                host.cliCalls().size(), last.c_str());
    // No process of the installer is left; tools it left running are the
    // test's to stop.
    EXPECT_EQ(installerPid(host, std::chrono::milliseconds(200)), -1);
    killHostProcesses(host);
}

INSTANTIATE_TEST_SUITE_P(Moments, PlainTerminalLost, ::testing::ValuesIn(lostCases()), lostName);

// ---- each kind of question ------------------------------------------------------

TEST(PlainQuestions, AnswersMapAsOnTheFullScreen) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<Answer> answers;
        int result;
    } cases[] = {
        {"go on by default", {"ui_question", "choise", "Q", "Go on?", "1"}, {{"Go on?"}}, 1},
        {"cancel confirmed", {"ui_question", "choise", "Q", "Go on?", "1"}, {{"Go on?", "2"}, {"cancel?", "1"}}, 0},
        {"cancel taken back", {"ui_question", "choise", "Q", "Go on?", "1"},
         {{"Go on?", "2"}, {"cancel?"}, {"Go on?", "1"}}, 1},
        // Where the full screen starts on Cancel, Enter cancels without asking.
        {"cancel by default", {"ui_question", "choise", "Q", "Go on?", "0"}, {{"Go on?"}}, 0},
        {"retry by default", {"ui_question", "retry", "Failed", "Again?", "1"}, {{"Again?"}}, 1},
        {"retry cancelled unasked", {"ui_question", "retry", "Failed", "Again?", "0"}, {{"Again?", "2"}}, 0},
        {"next by default", {"ui_question", "nextskipcancel", "Conflict", "Remove it?", "1"}, {{"Remove it?"}}, 2},
        {"skip", {"ui_question", "nextskipcancel", "Conflict", "Remove it?", "1"}, {{"Remove it?", "2"}}, 1},
        {"cancel unasked", {"ui_question", "nextskipcancel", "Conflict", "Remove it?", "1"}, {{"Remove it?", "3"}}, 0},
        {"exit by default", {"ui_question", "finish", "Done", "All done.", "0"}, {{"All done."}}, 0},
        {"reboot by default", {"ui_question", "finish", "Done", "All done.", "1"}, {{"All done."}}, 1},
        {"list default entry", {"ui_list", "1"}, {{"  3. Cancel"}}, 7},
        {"list entry by number", {"ui_list", "0"}, {{"  3. Cancel", "2"}}, 7},
        {"list default out of range", {"ui_list", "9"}, {{"  3. Cancel"}}, 5},
        {"list cancelled", {"ui_list", "0"}, {{"  3. Cancel", "3"}, {"cancel?", "1"}}, -1},
        {"list cancel taken back", {"ui_list", "0"}, {{"  3. Cancel", "3"}, {"cancel?", "2"}, {"  3. Cancel"}}, 5},
        {"wrong credentials: No by default", {"ui_wrong_credentials"}, {{"  2. No"}}, 0},
        {"wrong credentials: Yes", {"ui_wrong_credentials"}, {{"  2. No", "1"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        std::vector<std::string> args = {"--ui=plain"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Tmux t(scene.command(args));
        EXPECT_TRUE(answerPlain(t, c.answers));
        // The answer is the exit status too: -1 shows as 255.
        EXPECT_EQ(t.waitExit(), c.result & 0xff) << t.screen();
        EXPECT_TRUE(t.waitFor("RESULT " + std::to_string(c.result))) << t.screen();
    }
}

// ---- the input dialog ---------------------------------------------------------------

// The screen driver's process that runs in dir, waited for; -1 if none shows up.
pid_t driverIn(const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path driver = fs::canonical(kScreenDriver);
    pid_t found = -1;
    pollUntil([&] {
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::error_code ec;
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            if (fs::read_symlink(e.path() / "exe", ec) == driver && !ec &&
                fs::read_symlink(e.path() / "cwd", ec) == fs::path(dir) && !ec)
                found = static_cast<pid_t>(std::stol(name));
        }
        return found > 0;
    });
    return found;
}

TEST(PlainInput, PasswordIsReadWithoutEchoAndTheTerminalIsPutBack) {
    enum class End { Typed, EndOfInput, Terminated, HangUp };
    const struct {
        const char* name;
        End end;
        std::vector<std::string> logTail;
    } cases[] = {
        {"typed", End::Typed, {}},
        {"end of input", End::EndOfInput, {"Lost the terminal: end of input", "Exiting with code 129"}},
        {"SIGTERM", End::Terminated, {"Exiting with code 143"}},
        {"hang-up", End::HangUp, {"Lost the terminal: the terminal hung up", "Exiting with code 129"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        std::optional<Tmux> t;
        // A subshell runs the driver, so the shell can compare the terminal's
        // settings after it.
        t.emplace(inShell("(" + scene.command({"--ui=plain", "ui_credentials", "Proxy"}) + ")", scene.dir.path));
        ASSERT_TRUE(answerPlain(*t, {{"Your proxy server requires authentication.", "alice"}}));
        ASSERT_TRUE(waitForPrompt(*t, "Password:"));
        const pid_t pid = driverIn(scene.dir.path);
        ASSERT_GT(pid, 0);
        switch (c.end) {
        case End::Typed:
            ASSERT_TRUE(answerPlain(*t, {{"Password:", "s3cret"}, {"  2. Cancel"}}));
            break;
        case End::EndOfInput:
            t->send({"C-d"});
            break;
        case End::Terminated:
            ASSERT_EQ(kill(pid, SIGTERM), 0);
            break;
        case End::HangUp:
            t.reset();
            break;
        }
        EXPECT_TRUE(waitProcessGone(pid));
        if (!c.logTail.empty()) {
            EXPECT_TRUE(logEndsWith(scene.log(), c.logTail));
        }
        if (!t)
            continue;
        const ShellEnd end = waitShellEnd(*t);
        // The password prompt's echo is back on, whichever way the run ended.
        EXPECT_TRUE(end.ttySame) << t->screen();
        if (c.end == End::Typed) {
            EXPECT_EQ(end.status, 0) << t->screen();
            // Nothing shows after the prompt where the password was typed.
            const int row = rowOf(*t, "Password:");
            ASSERT_GE(row, 0) << t->screen();
            EXPECT_EQ(cellsTrimmed(t->row(row), 0, 80), "Password:") << t->screen();
            EXPECT_TRUE(t->waitFor("user=[alice]")) << t->screen();
            EXPECT_TRUE(t->waitFor("password=[s3cret]")) << t->screen();
        } else {
            EXPECT_EQ(end.status, c.end == End::Terminated ? 128 + SIGTERM : TERMINAL_LOST_EXIT) << t->screen();
        }
    }
}

}  // namespace
