/*
 * Prompts built on ask_line. choose lists the choices numbered from 1 and reads lines until one is
 * empty or a valid number, then returns a zero-based index. label trims a button's padding.
 * wait_enter and confirm_cancel are single prompts on top of these.
 */
#include "plain/prompts.h"

#include "exec/text.h"
#include "plain/lines.h"
#include "plain/reader.h"

namespace plain {

namespace {

// The number typed (blanks around it allowed), or 0 when the line is no
// number from 1 to count.
int numberIn(const std::string& line, int count) {
    // Only spaces count as surrounding blanks; a tab makes the line no number.
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return 0;
    const std::size_t last = line.find_last_not_of(' ');
    int value = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const char c = line[i];
        // Stopping once value exceeds count keeps long digit strings from overflowing. Example:
        // with count 3, "12" fails at its second digit, " 2 " gives 2, and "0" gives 0, which is
        // no choice.
        if (c < '0' || c > '9' || value > count)
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= count ? value : 0;
}

bool blank(const std::string& line) {
    return line.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

std::string label(const char* text) {
    const std::string safe = terminal_safe(text ? text : "");
    const std::size_t first = safe.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return safe.substr(first, safe.find_last_not_of(' ') - first + 1);
}

int choose(const std::vector<std::string>& choices, int def) {
    const int count = static_cast<int>(choices.size());
    put_line("");
    for (int i = 0; i < count; ++i)
        for (const std::string& line :
             wrap_text("  " + std::to_string(i + 1) + ". " + choices[static_cast<std::size_t>(i)], wrap_width()))
            put_line(line);
    // Shown one-based, so def 1 reads "Enter: 2"; def is expected to be a valid index.
    const std::string prompt = bfmt(TEXT_BUF, _("Choose a number (Enter: %d):"), def + 1);
    for (;;) {
        const std::string answer = ask_line(prompt);
        if (blank(answer))
            return def;
        if (const int n = numberIn(answer, count))
            return n - 1;
        // After the hint, the loop shows the prompt again without repeating the choices.
        put_text(bfmt(TEXT_BUF, _("Please type a number from 1 to %d, or just press Enter."), count).c_str());
    }
}

void wait_enter(const char* prompt) {
    put_line("");
    ask_line(prompt);
}

bool confirm_cancel() {
    put_block(_("Warning"), _("      Are you sure you want to cancel?"));
    // No (index 1) is the default, so an empty answer keeps the run going.
    return choose({label(_(" Yes ")), label(_(" No "))}, 1) == 0;
}

}  // namespace plain
