// The preflight's report: one valid JSON document whatever bytes a tool
// printed into a message, and lines that keep a message's lines apart.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "installer/preflight.h"

namespace {

using Json = nlohmann::json;

// U+FFFD is what a JSON reader is expected to get in place of bytes that are not valid UTF-8.
const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD

// Builds a report whose second check, disk_space, is refused with the given message, so the test
// finds that message at checks[1]; the optional list is expected under packages.optional.
PreflightReport reportWith(const std::string& message, std::vector<std::string> optional = {}) {
    PreflightReport report;
    report.checks = {{"lock", check_ok()}, {"disk_space", check_refused(EXIT_CANCELLED, message)}};
    report.optional = std::move(optional);
    return report;
}

TEST(PreflightReport, JsonStaysValidWhateverATaskPrinted) {
    struct Case {
        const char* name;
        std::string printed;
        std::string parsed;  // the message as a JSON reader gets it
    };
    // Each invalid sequence should come back as U+FFFD: an overlong pair and a UTF-8 surrogate
    // give one replacement per byte, while a sequence cut short at the end gives a single one.
    // Control bytes, a NUL, quotes and backslashes must survive parsing unchanged.
    const std::vector<Case> cases = {
        {"plain text", "Only 12 MB free", "Only 12 MB free"},
        {"a byte that is no UTF-8", "free: \xff MB", "free: " + kReplacement + " MB"},
        {"a character cut short at the end", "cut \xe2\x82", "cut " + kReplacement},
        {"an overlong encoding", "slash \xc0\xaf", "slash " + kReplacement + kReplacement},
        {"a lone continuation byte", "\x80 alone", kReplacement + " alone"},
        {"a surrogate encoded in UTF-8", "\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
        {"control characters", "bell\a esc\x1b[31m tab\t cr\r del\x7f", "bell\a esc\x1b[31m tab\t cr\r del\x7f"},
        {"a NUL inside", std::string("before\0after", 12), std::string("before\0after", 12)},
        {"quotes and backslashes", "say \"x\" \\ y", "say \"x\" \\ y"},
        {"valid UTF-8 of every width", "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        // The same bytes go in as both the refused check's message and an optional package, so
        // both string paths of the writer are tested.
        ASSERT_NO_THROW(text = preflight_json(reportWith(c.printed, {c.printed})));
        // One document and nothing else; no raw control character in it.
        ASSERT_TRUE(Json::accept(text)) << text;
        ASSERT_EQ(text.back(), '\n');
        // The last byte is left out because it is the newline checked above; any other byte below
        // 0x20 except a newline would be a control character written raw instead of escaped.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            const unsigned char byte = static_cast<unsigned char>(text[i]);
            EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "byte " << int(byte) << " at " << i;
        }
        const Json doc = Json::parse(text);
        EXPECT_EQ(doc["checks"][1]["message"].get<std::string>(), c.parsed);
        EXPECT_EQ(doc["packages"]["optional"][0].get<std::string>(), c.parsed);
        // The refused check's own code, EXIT_CANCELLED, becomes the report's exit code, and the
        // action is none.
        EXPECT_EQ(doc["exit_code"], EXIT_CANCELLED);
        EXPECT_EQ(doc["action"], "none");
    }
}

// Names are padded so every verdict starts in the same column. A message's further lines are
// indented by 21 blanks, and an empty one stays empty. A closing line names the first refused
// check, with EXIT_FATAL shown as exit code 1.
TEST(PreflightReport, LinesIndentAMessagesFurtherLines) {
    PreflightReport report;
    report.checks = {{"lock", check_ok()},
                     {"migration_library", check_refused(EXIT_FATAL, "first\nsecond\n\nfourth")},
                     {"packages", check_skipped("why")}};
    const std::vector<std::string> want = {
        "lock               ok",
        "migration_library  refused: first",
        "                     second",
        "",
        "                     fourth",
        "packages           skipped: why",
        "",
        "A real run would stop at the check migration_library, change nothing and end with exit code 1.",
    };
    EXPECT_EQ(preflight_lines(report), want);
}

}  // namespace
