// The input dialogs in a real terminal, driven through the screen driver on
// the simulated host (full-screen mode touches the printk levels), and the
// plain prompt on standard input.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "simhost.h"
#include "tmux.h"

namespace {

// A scene in full-screen mode on a fresh simulated host. The result is the
// exit status (255 for -1); what the scene reports is read after its end.
struct Scene {
    // Members are built in declaration order, so dir and host must stay above term: term's
    // initializer reads dir.path and calls host.commandLine.
    TempDir dir;
    SimHost host;
    Tmux term;
    // The driver runs in the terminal with KEL_SCENE_REPORT naming a file inside dir; the scene
    // writes its results there, and report() reads them back.
    explicit Scene(const std::vector<std::string>& args)
        : term(host.commandLine(args, {"KEL_SCENE_REPORT=" + dir.path + "/report"}, kScreenDriver)) {}
    // Only meaningful after waitExit(): before the scene ends, the file may be missing or partly
    // written.
    std::string report() const { return readFile(dir.path + "/report"); }
};

// Row (0-based) of the first screen line holding text, or -1.
int rowOf(const std::string& screen, const std::string& text) {
    std::istringstream in(screen);
    std::string line;
    // y counts the lines getline has returned, so the first screen line is row 0.
    for (int y = 0; std::getline(in, line); ++y)
        if (line.find(text) != std::string::npos)
            return y;
    // Tests compare against -1 to assert that a text is off screen, as with line-7 in the
    // scrolling box.
    return -1;
}

// Each case starts a fresh Scene and sends its key groups in order. Cancel exits with 255 and the
// report still reads "untouched", so neither field was written.
TEST(ProxyDialog, ConfirmingFillsBothFieldsAndCancelLeavesThemAlone) {
    // Thirty characters, longer than the entry is wide; the report must still hold all of them.
    const std::string longName(30, 'n');
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> keys;  // sent one group after another
        int status;
        std::string user;
        std::string password;
    } cases[] = {
        {"Enter in the name entry", {{"alice"}, {"Tab"}, {"s3cret"}, {"BTab"}, {"Enter"}}, 0, "alice", "s3cret"},
        {"OK button", {{"bob"}, {"Tab"}, {"pw"}, {"Tab"}, {"Enter"}}, 0, "bob", "pw"},
        {"Enter in the password entry, longer than the entry is wide", {{longName}, {"Tab"}, {"x y"}, {"Enter"}}, 0,
         longName, "x y"},
        {"Cancel button", {{"carol"}, {"Tab"}, {"pw"}, {"Tab"}, {"Tab"}, {"Enter"}}, 255, "untouched", "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s({"getProxyUserPassInput", "Proxy login"});
        ASSERT_TRUE(s.term.waitFor("Your proxy server requires authentication."));
        EXPECT_NE(s.term.screen().find("Proxy login"), std::string::npos);
        for (const auto& group : c.keys)
            s.term.send(group);
        EXPECT_EQ(s.term.waitExit(), c.status) << s.term.screen();
        EXPECT_EQ(s.report(), "user=[" + c.user + "]\npassword=[" + c.password + "]\n");
    }
}

// Screen column of text in a row: box-drawing characters take one column
// but several bytes.
int columnOf(const std::string& row, const std::string& text) {
    const auto at = row.find(text);
    if (at == std::string::npos)
        return -1;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, a row
    // starting "│ User" finds "User" at byte 4: E2 counts, 94 and 82 do not, the space counts, so
    // the column is 2.
    int column = 0;
    for (size_t i = 0; i < at; ++i)
        column += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
    return column;
}

// Polls (bounded) until the cursor is at want; where it is then.
std::pair<int, int> waitCursor(const Tmux& term, std::pair<int, int> want) {
    // The last position seen is returned, so a failed comparison prints where the cursor actually
    // stopped after the five seconds.
    auto at = term.cursor();
    pollUntil(
        [&] {
            at = term.cursor();
            return at == want;
        },
        std::chrono::seconds(5));
    return at;
}

TEST(ProxyDialog, EntriesLineUpAndEscapeConfirmsEmptyFields) {
    Scene s({"getProxyUserPassInput", "Proxy login"});
    ASSERT_TRUE(s.term.waitFor("Your proxy server requires authentication."));
    const std::string screen = s.term.screen();
    const int nameRow = rowOf(screen, "User Name:");
    const int passRow = rowOf(screen, "Password:");
    // The password row must sit directly under the name row; the column checks below rely on both
    // rows having been found.
    ASSERT_EQ(passRow, nameRow + 1) << screen;
    const int labelColumn = columnOf(s.term.row(nameRow), "User Name:");
    EXPECT_EQ(columnOf(s.term.row(passRow), "Password:"), labelColumn) << screen;
    // The name entry has the focus; both entries start 12 columns after the labels.
    EXPECT_EQ(waitCursor(s.term, {labelColumn + 12, nameRow}), std::make_pair(labelColumn + 12, nameRow));
    // Tab moves the focus to the password entry, in the same column as the name entry.
    s.term.send({"Tab"});
    EXPECT_EQ(waitCursor(s.term, {labelColumn + 12, passRow}), std::make_pair(labelColumn + 12, passRow));
    // Escape confirms rather than cancels: exit 0 with both fields empty, unlike the Cancel
    // button's 255.
    s.term.send({"Escape"});
    EXPECT_EQ(s.term.waitExit(), 0) << s.term.screen();
    EXPECT_EQ(s.report(), "user=[]\npassword=[]\n");
}

TEST(ProxyDialog, TypedTextAndCursorOutliveSizeChangesAndThePasswordIsNeverShown) {
    Scene s({"getProxyUserPassInput", "Proxy login"});
    ASSERT_TRUE(s.term.waitFor("Your proxy server requires authentication."));
    // The cursor is moved back into the password before the changes: the
    // letter typed afterwards lands there.
    s.term.send({"alice"});
    // Sequence: name "alice", Tab, "s3cr", then Left, so the cursor sits between "c" and "r".
    s.term.send({"Tab"});
    s.term.send({"s3cr"});
    s.term.send({"Left"});
    // Waiting for "alice" makes sure the keys have been handled before the first resize.
    ASSERT_TRUE(s.term.waitFor("alice")) << s.term.screen();
    // Only 30x10 falls below the minimum, so the dialog shows its size notice instead; the final
    // 80x24 restores the dialog before typing resumes.
    for (const auto& [cols, rows] : std::vector<std::pair<int, int>>{{60, 18}, {30, 10}, {100, 30}, {80, 24}}) {
        s.term.resize(cols, rows);
        if (cols < 43)
            EXPECT_TRUE(s.term.waitFor("at least 43x14")) << s.term.screen();
        else
            EXPECT_TRUE(s.term.waitFor("alice")) << s.term.screen();
        // Even a partial password such as "s3c" must not appear at any size.
        EXPECT_EQ(s.term.screen().find("s3c"), std::string::npos) << "the password shown:\n" << s.term.screen();
    }
    // "X" goes in at the kept cursor: "s3c" + "X" + "r" gives "s3cXr", proving the cursor survived
    // the resizes.
    s.term.send({"X"});
    s.term.send({"Enter"});
    EXPECT_EQ(s.term.waitExit(), 0) << s.term.screen();
    EXPECT_EQ(s.report(), "user=[alice]\npassword=[s3cXr]\n");
}

TEST(ProxyDialog, WrongCredentialsWarningDefaultsToNo) {
    const struct {
        const char* name;
        std::vector<std::string> keys;
        int status;
    } cases[] = {
        {"Enter on the focused No", {"Enter"}, 0},
        {"Yes", {"BTab", "Enter"}, 1},
        {"Escape", {"Escape"}, 1},
    };
    // No has the focus and returns 0; BTab reaches Yes (1); Escape also returns 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s({"WrongProxyCredentialsMessage"});
        ASSERT_TRUE(s.term.waitFor("You entered an invalid name or password."));
        EXPECT_NE(s.term.screen().find("click No and check the name"), std::string::npos) << s.term.screen();
        s.term.send(c.keys);
        EXPECT_EQ(s.term.waitExit(), c.status) << s.term.screen();
    }
}

TEST(DependencyDialog, ThreeAnswers) {
    TempDir t;
    // The second line keeps its leading spaces; the test only checks that its text shows up.
    writeFile(t.path + "/conflicts", "kel-core requires libfoo >= 2\n  kel-extras conflicts with bar\n");
    const struct {
        const char* name;
        std::vector<std::string> keys;
        int status;
        const char* retry;
    } cases[] = {
        {"Abort has the focus", {"Enter"}, 1, "retry=0\n"},
        {"Try again", {"BTab", "Enter"}, 0, "retry=1\n"},
        {"Skip", {"BTab", "BTab", "Enter"}, 0, "retry=0\n"},
    };
    // Abort has the focus; each BTab moves one button back, first to Try again, then to Skip. Only
    // Try again reports retry=1; only Abort exits with 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s({"depDialog", t.path + "/conflicts"});
        ASSERT_TRUE(s.term.waitFor("Dependency conflict"));
        const std::string screen = s.term.screen();
        EXPECT_NE(screen.find("Installing Corvane Virozevovo on your system will cause"), std::string::npos) << screen;
        EXPECT_NE(screen.find("kel-core requires libfoo >= 2"), std::string::npos) << screen;
        EXPECT_NE(screen.find("kel-extras conflicts with bar"), std::string::npos) << screen;
        for (const char* label : {"Skip", "Try again", "Abort"})
            EXPECT_NE(screen.find(label), std::string::npos) << label;
        s.term.send(c.keys);
        EXPECT_EQ(s.term.waitExit(), c.status) << s.term.screen();
        EXPECT_EQ(s.report(), c.retry);
    }
}

TEST(FileTextBox, TenLinesShowSixAndScroll) {
    TempDir t;
    std::string text;
    for (int i = 1; i <= 10; ++i)
        text += "  line-" + std::to_string(i) + "\n";
    writeFile(t.path + "/ten", text);
    Scene s({"layoutTextFromFile", t.path + "/ten"});
    // The trailing space keeps "line-1" from matching the row of "line-10".
    ASSERT_TRUE(s.term.waitFor("line-1 "));
    std::string screen = s.term.screen();
    const int first = rowOf(screen, "line-1 ");
    // line-6 five rows below line-1 and no line-7 means the box shows exactly six lines.
    EXPECT_EQ(rowOf(screen, "line-6"), first + 5) << screen;
    EXPECT_EQ(rowOf(screen, "line-7"), -1) << screen;
    // The box takes the focus after the button; scrolling brings the rest in.
    s.term.send({"Tab"});
    for (int i = 0; i < 9; ++i)
        s.term.send({"Down"});
    ASSERT_TRUE(s.term.waitFor("line-10")) << s.term.screen();
    screen = s.term.screen();
    EXPECT_EQ(rowOf(screen, "line-10"), first + 5) << screen;
    // Tab gives the focus back to the button before Enter closes the scene.
    s.term.send({"Tab", "Enter"});
    EXPECT_EQ(s.term.waitExit(), 0);
}

TEST(MissingPackages, ListBoxHoldsUpToSixRowsAndScrollsBeyond) {
    for (int count : {3, 7}) {
        SCOPED_TRACE(count);
        std::vector<std::string> args = {"missedPackages"};
        for (int i = 1; i <= count; ++i)
            args.push_back("kel-pkg-" + std::to_string(i));
        Scene s(args);
        ASSERT_TRUE(s.term.waitFor("kel-pkg-1"));
        std::string screen = s.term.screen();
        EXPECT_NE(screen.find("are omitted from your installation media"), std::string::npos) << screen;
        const int first = rowOf(screen, "kel-pkg-1");
        // Worked example: with 7 packages, shown is 6, so the sixth name lies on first + 5 and the
        // Exit label on first + 8.
        const int shown = count > 6 ? 6 : count;
        EXPECT_EQ(rowOf(screen, "kel-pkg-" + std::to_string(shown)), first + shown - 1) << screen;
        // One blank row, then the button's frame: the box is exactly as high as shown.
        EXPECT_EQ(rowOf(screen, "Exit"), first + shown + 2) << screen;
        if (count > 6) {
            EXPECT_EQ(rowOf(screen, "kel-pkg-7"), -1) << screen;
            s.term.send({"Tab"});
            // Six Downs scroll the box until kel-pkg-7 reaches the bottom row, first + 5, the same
            // row the sixth name held before.
            for (int i = 0; i < 6; ++i)
                s.term.send({"Down"});
            ASSERT_TRUE(s.term.waitFor("kel-pkg-7")) << s.term.screen();
            EXPECT_EQ(rowOf(s.term.screen(), "kel-pkg-7"), first + 5);
            // Moves the focus back to the Exit button so the Enter below closes the scene.
            s.term.send({"Tab"});
        }
        s.term.send({"Enter"});
        EXPECT_EQ(s.term.waitExit(), 0) << s.term.screen();
    }
}

TEST(PlainPrompt, ReadsOneLineWithoutItsEnd) {
    const std::string longLine(5000, 'z');
    const struct {
        const char* name;
        std::string input;
        std::string line;
    } cases[] = {
        {"a line and more", "typed line\nsecond\n", "line=[typed line]"},
        {"last line without newline", "no end", "line=[no end]"},
        {"empty line", "\n", "line=[]"},
        {"end of input", "", "line=NULL"},
        {"longer than the buffer: the first 4094 characters", longLine + "\n", "line=[" + longLine.substr(0, 4094) + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        writeFile(t.path + "/in", c.input);
        // The input comes from a file through the shell, so the "end of input" case sees an empty
        // stdin rather than a terminal.
        const RunResult r = runProcess(
            {"sh", "-c", shellQuote(kScreenDriver) + " --plain read_stdin 'Your name: ' <" + shellQuote(t.path + "/in")});
        EXPECT_EQ(r.status, 0) << r.err;
        // The prompt ends without a newline, so "RESULT 0" follows it on the same line, and the
        // line read comes on the next.
        EXPECT_EQ(r.out, "Your name: RESULT 0\n" + c.line + "\n");
    }
}

}  // namespace
