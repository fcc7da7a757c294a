/*
 * Asks the terminal on standard output for its size on every call, and turns texts into lines one
 * column narrower than it. A text is made terminal-safe, its tabs become blanks, its outer blanks
 * and line ends are trimmed, and then it is wrapped. put_text and put_block write the resulting
 * lines.
 */
#include "plain/lines.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "exec/columns.h"
#include "exec/text.h"

namespace plain {

namespace {

constexpr int DEFAULT_COLUMNS = 80;

winsize terminalSize() {
    winsize size{};
    // A failed ioctl leaves zeros, so callers fall back to 80 columns and 0 rows.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        size = {};
    return size;
}

}  // namespace

int terminal_columns() {
    const winsize size = terminalSize();
    return size.ws_col > 0 ? size.ws_col : DEFAULT_COLUMNS;
}

int terminal_rows() {
    return terminalSize().ws_row;
}

int wrap_width() {
    // Example: 80 columns wrap at 79; the width never drops below 1.
    return std::max(terminal_columns() - 1, 1);
}

std::vector<std::string> text_lines(const char* text) {
    std::string safe = terminal_safe(text ? text : "");
    std::replace(safe.begin(), safe.end(), '\t', ' ');
    // Example: "\n  hi \n" trims to "hi". A text of only blanks and line ends gives no lines.
    const std::size_t first = safe.find_first_not_of(" \n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = safe.find_last_not_of(" \n");
    return wrap_text(safe.substr(first, last - first + 1), wrap_width());
}

void put_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

void put_text(const char* text) {
    for (const std::string& line : text_lines(text))
        put_line(line);
}

void put_block(const char* title, const char* text) {
    put_line("");
    if (title && *title) {
        put_text(title);
        put_line("");
    }
    put_text(text);
}

}  // namespace plain
