// The full screen follows the terminal's size: at every screen of a run, and
// while a command runs under the spinner or the progress scale, the terminal
// grows, shrinks, goes below the smallest size and back, and takes a burst of
// 50 size changes. After each change the window is whole again (title, text,
// buttons, both edges of its frame on every row, header and help line at
// their places), its state is kept (focus, list entry, licence position), no
// tool runs that should not, and the answer typed afterwards is the one taken.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/state.h"
#include "robustness.h"
#include "scene_terminal.h"
#include "screens/screen.h"
#include "simhost.h"
#include "tmux.h"

namespace {

// What a window shows, whole after every size change: a line of it that
// stays on one row down to 43 columns, its title, its buttons.
struct Shown {
    std::string text;
    std::string title;
    std::vector<std::string> parts = {};
};

const char* const kHeader = "Kelvarin 1.0 Installer";
const char* const kHelp = "<Tab> to switch between elements";

// The screen as the installer lays it out for cols x rows: the header on the
// first row, the help line on the last, the window between them, whole.
::testing::AssertionResult whole(const Tmux& t, const Shown& s, int cols, int rows) {
    if (t.row(0).rfind(kHeader, 0) != 0)
        return ::testing::AssertionFailure() << "no header on the first row";
    if (t.row(rows - 1).find(kHelp) == std::string::npos)
        return ::testing::AssertionFailure() << "no help line on row " << rows - 1;
    if (auto fits = frameFits(t, s.text, rows); !fits)
        return fits;
    const auto frame = frameAround(t, s.text);
    if (frame->right >= cols)
        return ::testing::AssertionFailure() << "the frame ends past column " << cols;
    if (!s.title.empty() && t.row(frame->top).find("┤ " + s.title + " ├") == std::string::npos)
        return ::testing::AssertionFailure() << "title \"" << s.title << "\" not whole on the top border";
    for (const std::string& part : s.parts)
        if (auto in = inWindow(t, s.text, part); !in)
            return in;
    return ::testing::AssertionSuccess();
}

// Waits (bounded) until the screen is whole at cols x rows.
::testing::AssertionResult becomesWhole(const Tmux& t, const Shown& s, int cols, int rows) {
    ::testing::AssertionResult last = ::testing::AssertionFailure();
    if (pollUntil([&] { return static_cast<bool>(last = whole(t, s, cols, rows)); }, std::chrono::seconds(10)))
        return last;
    return last << " at " << cols << "x" << rows << ":\n" << t.screen();
}

// 50 sizes, among them some below the smallest, ending at 90x28.
std::vector<std::pair<int, int>> burst() {
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < 49; ++i)
        sizes.emplace_back(30 + (i * 37) % 91, 8 + (i * 11) % 33);
    sizes.emplace_back(90, 28);
    return sizes;
}

// Grow, shrink, below the smallest size and back, a burst; back at 80x24.
void resizeRound(Tmux& t, const Shown& s) {
    for (const auto& [cols, rows] : std::vector<std::pair<int, int>>{{100, 30}, {60, 18}}) {
        t.resize(cols, rows);
        EXPECT_TRUE(becomesWhole(t, s, cols, rows));
    }
    t.resize(30, 10);
    EXPECT_TRUE(t.waitFor("at least 43x14 (now 30x10)")) << t.screen();
    EXPECT_EQ(t.screen().find("┌"), std::string::npos) << "a window below the smallest size:\n" << t.screen();
    t.resize(80, 24);
    EXPECT_TRUE(becomesWhole(t, s, 80, 24));
    t.resizeBurst(burst());
    EXPECT_TRUE(becomesWhole(t, s, 90, 28));
    t.resize(80, 24);
    EXPECT_TRUE(becomesWhole(t, s, 80, 24));
}

// Tool calls so far: the package script's and the installation tool's.
using Calls = std::pair<std::size_t, std::size_t>;
Calls toolCalls(const SimHost& host) {
    return {host.pmCalls().size(), host.cliCalls().size()};
}

// The run reached s: whole at 80x24, with the tool calls it had.
void reached(Tmux& t, const SimHost& host, const Shown& s, Calls calls) {
    ASSERT_TRUE(t.waitFor(s.text, std::chrono::seconds(30))) << t.screen();
    EXPECT_TRUE(becomesWhole(t, s, 80, 24));
    EXPECT_EQ(toolCalls(host), calls) << s.text;
}

// A round at a screen that waits for an answer: no tool runs meanwhile.
void roundAt(Tmux& t, const SimHost& host, const Shown& s) {
    const auto calls = toolCalls(host);
    resizeRound(t, s);
    EXPECT_EQ(toolCalls(host), calls) << "a tool ran while " << s.text << " was resized";
}

// The first row of the licence's text box at 80x24.
std::string licenceTop(const Tmux& t) {
    const auto frame = frameAround(t, "License Agreement");
    return frame ? cellsTrimmed(t.row(frame->top + 2), frame->left + 2, 64) : "";
}

// Writes over the screen past the installer, as a message from another
// program would.
void scribble(const Tmux& t) {
    std::ofstream tty(t.paneTty());
    tty << "\033[3;3HSCRIBBLED OVER THE SCREEN\033[12;40HSCRIBBLED" << std::flush;
}

TEST(Resize, EveryScreenOfAnInstallationFollowsTheTerminal) {
    SimHost host;
    TempDir dir;
    // SELinux on, too little disk space once; the package script and the
    // installation tool hold until released.
    std::vector<std::string> env = {"KEL_SELINUX_EXIT=0", "KEL_DISK_EXITS=2 0",
                                    "KEL_DISK_OUT=Only 12 MB free in /usr.", "KEL_PM_DELAY=120"};
    env.insert(env.end(), kHeldTool.begin(), kHeldTool.end());
    Tmux t(inShell(host.commandLine({}, env), dir.path), 80, 24);

    // The focus moved to Cancel stays there; Back-Tab and Enter go on.
    const Shown welcome = {"Welcome to Kelvarin Installer!", "Kelvarin Installer", {"Next >", "Cancel"}};
    reached(t, host, welcome, {0, 0});
    t.send({"Tab"});
    ASSERT_TRUE(focusOn(t, "Cancel")) << t.screen();
    roundAt(t, host, welcome);
    EXPECT_TRUE(focusOn(t, "Cancel")) << t.screen();
    t.send({"BTab", "Enter"});

    // The licence scrolled by three lines, the focus in its text: both kept,
    // Ctrl-L repaints what another program wrote over it; Tab and Enter accept.
    const Shown licence = {"License Agreement", "License Agreement", {" Accept ", " Decline "}};
    reached(t, host, licence, {0, 0});
    t.send({"BTab", "BTab", "Down", "Down", "Down"});
    // Gone only once the third line has scrolled away: all three keys taken.
    ASSERT_TRUE(t.waitGone("Please read this agreement before")) << t.screen();
    const std::string top = licenceTop(t);
    const auto focus = t.cursor();
    roundAt(t, host, licence);
    EXPECT_EQ(licenceTop(t), top) << t.screen();
    EXPECT_EQ(t.cursor(), focus) << t.screen();
    scribble(t);
    ASSERT_TRUE(t.waitFor("SCRIBBLED")) << t.screen();
    t.send({"C-l"});
    EXPECT_TRUE(t.waitGone("SCRIBBLED")) << t.screen();
    EXPECT_TRUE(becomesWhole(t, licence, 80, 24));
    EXPECT_EQ(licenceTop(t), top) << t.screen();
    t.send({"Tab", "Enter"});

    const Shown selinux = {"SELinux detected. It can", "SELinux detected", {"Next >", "Cancel"}};
    reached(t, host, selinux, {0, 0});
    roundAt(t, host, selinux);
    t.send({"Enter"});

    const Shown disk = {"Only 12 MB free in /usr.", "Not enough disk space", {"Next >", "Cancel"}};
    reached(t, host, disk, {0, 0});
    roundAt(t, host, disk);
    t.send({"Enter"});

    const Shown packages = {"You need to install the following", "Component Installation", {"Next >", "Cancel"}};
    reached(t, host, packages, {1, 0});
    roundAt(t, host, packages);
    t.send({"Enter"});

    // The package script runs on under the spinner, held, and is asked once.
    const Shown spinner = {"Please wait while downloading", ""};
    reached(t, host, spinner, {2, 0});
    resizeRound(t, spinner);
    EXPECT_EQ(toolCalls(host), Calls(2, 0));
    release(host, "pm");

    // The installation tool runs on under the preparation scale.
    const Shown scale = {"installing", "installing"};
    reached(t, host, scale, {2, 1});
    resizeRound(t, scale);
    EXPECT_EQ(toolCalls(host), Calls(2, 1));
    release(host, "installer-cli");

    const Shown message = {"Kelvarin was successfully", "Components installation", {"Ok"}};
    reached(t, host, message, {2, 1});
    roundAt(t, host, message);
    t.send({"Enter"});

    const Shown finish = {"Congratulations!", "Kelvarin Installation Completed", {" Exit "}};
    reached(t, host, finish, {2, 1});
    roundAt(t, host, finish);
    t.send({"Enter"});

    const ShellEnd end = waitShellEnd(t);
    EXPECT_EQ(end.status, EXIT_DONE) << t.screen();
    EXPECT_TRUE(end.ttySame);
    EXPECT_TRUE(host.agentInstalled());
    killHostProcesses(host);
}

TEST(Resize, ListEntryAndErrorBoxFollowTheTerminal) {
    // Remove is chosen before the changes; the removal fails, and its error
    // box follows the terminal too. Both are reached after other screens, on
    // tmux's own terminal type and on the xterm type that most terminals and
    // ssh clients announce, where the screen library hands SIGWINCH back to
    // its default action each time it leaves a form.
    for (const char* term : {"screen", "xterm-256color"}) {
        SCOPED_TRACE(term);
        SimHost host({"AGENT=yes"});
        TempDir dir;
        Tmux t(inShell(host.commandLine({}, {"KEL_CLI_EXIT=1", std::string("TERM=") + term}), dir.path), 80, 24);
        ASSERT_TRUE(t.waitFor("Welcome to Kelvarin Installer!")) << t.screen();
        t.send({"Enter"});

        const Shown list = {"Please select action", "Upgrade components", {"Upgrade", "Remove", "Next >", "Cancel"}};
        reached(t, host, list, {0, 0});
        t.send({"Down"});
        ASSERT_TRUE(focusOn(t, "Remove")) << t.screen();
        roundAt(t, host, list);
        EXPECT_TRUE(focusOn(t, "Remove")) << t.screen();
        t.send({"Enter"});

        const Shown error = {"Error during configuration", "Error", {" Exit "}};
        reached(t, host, error, {0, 1});
        roundAt(t, host, error);
        t.send({"Enter"});
        EXPECT_EQ(waitShellEnd(t).status, EXIT_FATAL) << t.screen();
        ASSERT_EQ(host.cliCalls().size(), 1u);
        EXPECT_NE(host.cliCalls()[0].find(" -e "), std::string::npos) << host.cliCalls()[0];
        killHostProcesses(host);
    }
}

TEST(Resize, PackageWindowFollowsTheTerminal) {
    Scene scene;
    Tmux t(scene.command({"packages", "Packages", "pkg:kel-agent:12 MB:40:The agent itself", "amt:30:100", "wait",
                          "stop"}));
    const Shown window = {"Package progress", "Packages", {"Overall progress", "kel-agent", "12 MB"}};
    ASSERT_TRUE(t.waitFor("step 1")) << t.screen();
    resizeRound(t, window);
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor("finished")) << t.screen();
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), 0);
}

TEST(Resize, NoticeBelowTheSmallestSizeIsTranslated) {
    struct Case {
        const char* lang;
        std::string welcome;
        std::string notice;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"de_DE.UTF-8", "Willkommen beim", "mindestens 43x14", "Warnung"},
        {"ja_JP.UTF-8", "インストーラーへようこそ", "(現在 30x10)", "警告"},
        {"ru_RU.UTF-8", "Добро пожаловать", "(сейчас 30x10)", "Предупреждение"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        SimHost host;
        TempDir dir;
        Tmux t(inShell(host.commandLine({}, {"LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", std::string("LANG=") + c.lang}),
                       dir.path),
               80, 24);
        ASSERT_TRUE(t.waitFor(c.welcome)) << t.screen();
        t.resize(30, 10);
        EXPECT_TRUE(t.waitFor(c.notice)) << t.screen();
        // Every line of the notice fits the 30 columns.
        for (int y = 0; y < 10; ++y)
            EXPECT_LE(cellCount(t.row(y)), 30u) << t.screen();
        t.resize(80, 24);
        EXPECT_TRUE(t.waitGone(c.notice)) << t.screen();
        EXPECT_TRUE(t.waitFor(c.welcome)) << t.screen();
        // Cancel, and Yes in the confirmation: the keys still answer.
        t.send({"Tab", "Enter"});
        ASSERT_TRUE(t.waitFor(c.warning)) << t.screen();
        t.send({"Tab", "Enter"});
        EXPECT_EQ(waitShellEnd(t).status, EXIT_CANCELLED) << t.screen();
        killHostProcesses(host);
    }
}

}  // namespace
