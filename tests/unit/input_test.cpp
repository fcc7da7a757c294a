// Input dialogs without a screen: the password filter, the text transform
// of the file text box, and what each dialog does in an unattended run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "exec/probes.h"
#include "common/state.h"
#include "screens/input.h"

namespace {

// Each case checks the returned character and the whole 33-byte buffer: only a printable character
// at cursor 0 to 30 is stored at buf[cursor] and answered with '*'. Anything else, such as cursor
// 31 or -1, a tab, 127 or a library key code, comes back unchanged and leaves every byte as '.'.
TEST(PasswdFilter, MasksPrintableCharactersInTheFirst31Positions) {
    const struct {
        int ch;
        int cursor;
        int answer;
        bool stored;
    } cases[] = {
        {'a', 0, '*', true},
        {'~', 30, '*', true},
        {' ', 7, '*', true},
        {'a', 31, 'a', false},
        {'a', -1, 'a', false},
        {'\t', 5, '\t', false},
        {'\r', 5, '\r', false},
        {127, 5, 127, false},
        {0x8001, 5, 0x8001, false},  // a special key of the widget library
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ch " << c.ch << " at " << c.cursor);
        // The two bytes past position 30 and the '.' fill make any stray write, such as one at
        // cursor 31, show up as a changed byte.
        char buf[33];
        std::memset(buf, '.', sizeof buf);
        EXPECT_EQ(passwdfilter(nullptr, buf, c.ch, c.cursor), c.answer);
        for (int i = 0; i < static_cast<int>(sizeof buf); ++i)
            EXPECT_EQ(buf[i], c.stored && i == c.cursor ? static_cast<char>(c.ch) : '.') << "at " << i;
    }
}

// Each newline except the last one of a run becomes a blank, so the length never changes and a
// single newline stays as it is. For example "a\n\n\n\nb" becomes "a   \nb".
TEST(JoinDoubledNewlines, EachRunOfNewlinesKeepsOnlyItsLast) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\n\nb\n\n", "a \nb \n"},
        {"\n\n\n", "  \n"},
        {"a\n\n\n\nb", "a   \nb"},
        {"a\nb\n", "a\nb\n"},
        {"", ""},
        {"no newline", "no newline"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        joinDoubledNewlines(text.data());
        EXPECT_EQ(text, c.out) << "from " << testing::PrintToString(std::string(c.in));
    }
    // A null text must be accepted without a crash.
    joinDoubledNewlines(nullptr);
}

struct Unattended : ::testing::Test {
    // Clearing innewt before each test makes the dialogs below take their paths for a run without
    // a screen.
    void SetUp() override { innewt = 0; }
};

TEST_F(Unattended, FileTextIsPrintedWithABlankBeforeEachLineEnd) {
    FILE* f = openTemp();
    std::fputs("  first line\n\tsecond line\n\nafter a blank line", f);
    testing::internal::CaptureStdout();
    // Without a screen the text goes to standard output instead of a widget, and the call returns
    // null. Leading indentation is dropped and the blank line disappears.
    EXPECT_EQ(layoutTextFromFile(f), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first line \nsecond line   \nafter a blank line\n");

    int retry = 7;
    testing::internal::CaptureStdout();
    // depDialog prints the same text, returns 0, and leaves *retry as it was (7 stays 7).
    EXPECT_EQ(depDialog(f, &retry), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first line \nsecond line   \nafter a blank line\n");
    EXPECT_EQ(retry, 7);
    std::fclose(f);
}

TEST_F(Unattended, MissingPackagesGoToStandardErrorOnePerLine) {
    const char* lines[] = {"kel-a", "kel b", "", nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    missedPackages(lines);
    // Each entry up to the null terminator, the empty one too, is written as "missedPackages[i]:"
    // plus its text. Nothing reaches standard output.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "missedPackages[0]:kel-a\nmissedPackages[1]:kel b\nmissedPackages[2]:\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const char* none[] = {nullptr};
    testing::internal::CaptureStderr();
    // A list holding only the terminator writes nothing at all.
    missedPackages(none);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Unattended, ProxyDialogsTakeTheirNoInputAnswers) {
    auth_pair pair;
    std::strcpy(pair.userName, "before");
    std::strcpy(pair.userPassword, "before too");
    // Without a screen the credentials dialog returns -1 and changes neither field.
    EXPECT_EQ(getProxyUserPassInput("Proxy", &pair), -1);
    EXPECT_STREQ(pair.userName, "before");
    EXPECT_STREQ(pair.userPassword, "before too");
    // Go on without downloading.
    EXPECT_EQ(WrongProxyCredentialsMessage(), 1);
}

}  // namespace
