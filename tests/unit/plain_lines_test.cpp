// Lines of the plain face: text broken to a width in display columns of the
// current locale, so that wide and multi-byte characters break right.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "plain/lines.h"

namespace {

// The C library's UTF-8 locale for the duration of a test.
struct PlainLines : ::testing::Test {
    std::string saved;
    void SetUp() override {
        saved = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, saved.c_str()); }
};

using Lines = std::vector<std::string>;

TEST_F(PlainLines, WrapBreaksAtBlanksWithinTheWidth) {
    const struct {
        const char* name;
        std::string text;
        int width;
        Lines lines;
    } cases[] = {
        {"fits", "short text", 10, {"short text"}},
        {"breaks at a blank", "one two three", 7, {"one two", "three"}},
        {"a line that fits keeps its blanks", "a   b", 10, {"a   b"}},
        {"blanks at a break go", "aaa    bbb", 5, {"aaa", "bbb"}},
        {"line breaks stay", "a\n\nb\n", 10, {"a", "", "b", ""}},
        {"a word longer than a line is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a long word starts a line of its own", "a abcdefgh", 4, {"a", "abcd", "efgh"}},
        {"indent kept on the lines it breaks into", "  - one two three", 9, {"  - one", "  two", "  three"}},
        {"an indent is at most half a line", "        word more", 8, {"    word", "    more"}},
        {"blank line", "   ", 5, {""}},
        {"empty text", "", 5, {""}},
        {"width below one is one", "ab", 0, {"a", "b"}},
        // Two bytes a letter, one column each.
        {"Cyrillic counts columns, not bytes", "Привет мир всем", 10, {"Привет мир", "всем"}},
        // Two columns a character.
        {"Japanese takes two columns a character", "日本語のテキスト", 6, {"日本語", "のテキ", "スト"}},
        {"a wide character never splits", "aa日本", 3, {"aa", "日", "本"}},
        {"an indent leaves room for a wide character", " 日本", 2, {"日", "本"}},
        // Japanese breaks between characters, but a closing mark never starts
        // a line and an opening one never ends it.
        {"no line starts with a closing mark", "日本語。日本", 6, {"日本", "語。日", "本"}},
        {"no line ends with an opening mark", "あい「うえ」", 6, {"あい", "「う", "え」"}},
        {"a Latin word breaks where Japanese follows", "Kelvarin日本語", 10, {"Kelvarin日", "本語"}},
        // A combining accent takes no column of its own.
        {"combining marks", "e\u0301e\u0301e\u0301 x", 5, {"e\u0301e\u0301e\u0301 x"}},
        {"bytes that are no character take a column each", "\xff\xfe\xfd\xfc", 2, {"\xff\xfe", "\xfd\xfc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plain::wrap_text(c.text, c.width), c.lines);
        for (const std::string& line : plain::wrap_text(c.text, c.width))
            EXPECT_LE(plain::display_width(line), std::max(c.width, 1)) << line;
    }
}

TEST_F(PlainLines, DisplayWidthCountsColumns) {
    const struct {
        std::string text;
        int cols;
    } cases[] = {
        {"", 0}, {"abc", 3}, {"Größe", 5}, {"Привет", 6}, {"日本語", 6}, {"e\u0301", 1}, {"\xc3", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain::display_width(c.text), c.cols) << c.text;
}

TEST_F(PlainLines, FitColumnsNeverEndsInsideACharacter) {
    const struct {
        std::string text;
        int cols;
        std::string fit;
    } cases[] = {
        {"abc", 10, "abc"},   {"abc", 2, "ab"},         {"abc", 0, ""},   {"日本語", 5, "日本"},
        {"日本語", 1, ""},     {"Привет", 3, "При"},      {"e\u0301x", 1, "e\u0301"}, {"a\xff" "b", 2, "a\xff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_columns(c.text, c.cols), c.fit) << c.text << " in " << c.cols;
}

TEST_F(PlainLines, TextLinesAreSafeForTheTerminalAndTrimmed) {
    // Standard output is no terminal here: 80 columns, lines of 79.
    const struct {
        const char* name;
        std::string text;
        Lines lines;
    } cases[] = {
        {"escape sequences and control characters", "\x1b[31mred\x1b[0m\a", {"?[31mred?[0m?"}},
        {"C1 controls", "a\xc2\x9b" "2Jb", {"a?2Jb"}},
        {"tabs become blanks", "a\tb", {"a b"}},
        {"blank lines and blanks at the ends go", "\n\n      Are you sure?\n\n", {"Are you sure?"}},
        {"nothing", "  \n ", {}},
        {"wrapped to one column less than the terminal", std::string(79, 'x') + " y", {std::string(79, 'x'), "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plain::text_lines(c.text.c_str()), c.lines);
    }
}

}  // namespace
