/*
 * Maps the rows of a UTF-8 terminal screen between bytes and display columns. charAt decodes one
 * character with mbrtowc and sizes it with wcwidth, and displayCells and byteOfCell build on it to
 * split rows into cells and cut them at a column. These conversions rely on the C.UTF-8 locale,
 * set process-wide on first use. The other helpers read a Tmux pane by row and cursor, poll for
 * focus, build the command lines that start the screen driver for a Scene, and play key steps.
 */
#include "scene_terminal.h"

#include <chrono>
#include <clocale>
#include <cwchar>
#include <sstream>
#include <utility>

#include "simhost.h"

namespace {

// The terminal's cells are display columns of a UTF-8 terminal: a wide
// character takes two.
void utf8Columns() {
    // The static makes setlocale run only once; it changes LC_CTYPE for the whole process.
    static const bool set = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    (void)set;
}

// Bytes and columns of the character at row[at]; a stray byte is one of each.
std::pair<std::size_t, int> charAt(const std::string& row, std::size_t at) {
    utf8Columns();
    std::mbstate_t state{};
    wchar_t wc = 0;
    // A fresh state is used for each character; a result of 0 (NUL), -1 (invalid) or -2 (cut
    // short) falls back to one byte and one column, as does wcwidth's -1 for a non-printable
    // character.
    const std::size_t n = std::mbrtowc(&wc, row.data() + at, row.size() - at, &state);
    if (n == 0 || n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2))
        return {1, 1};
    const int cols = wcwidth(wc);
    return {n, cols < 0 ? 1 : cols};
}

// Byte offset of the character covering cell col of row (row.size() past
// the end).
std::size_t byteOfCell(const std::string& row, int col) {
    // In "a界b", 界 spans cells 1 and 2, so col 1 and col 2 both give byte 1, and col 3 gives byte
    // 4, where b starts.
    int cell = 0;
    for (std::size_t i = 0; i < row.size();) {
        const auto [bytes, cols] = charAt(row, i);
        if (cell + cols > col)
            return i;
        cell += cols;
        i += bytes;
    }
    return row.size();
}

}  // namespace

// A wide character is followed by empty strings for its extra columns, so out[x] is the character
// at column x; a combining character at the very start of a row gets a cell of its own.
std::vector<std::string> displayCells(const std::string& row) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < row.size();) {
        const auto [bytes, cols] = charAt(row, i);
        // A combining character joins the cell before it.
        if (cols == 0 && !out.empty())
            out.back() += row.substr(i, bytes);
        else
            out.push_back(row.substr(i, bytes));
        for (int c = 1; c < cols; ++c)
            out.emplace_back();
        i += bytes;
    }
    return out;
}

std::size_t cellCount(const std::string& row) {
    return displayCells(row).size();
}

std::string fromColumn(const std::string& row, int col) {
    return col < 0 ? "" : row.substr(byteOfCell(row, col));
}

int columnOf(const std::string& row, const std::string& text) {
    const std::size_t at = row.find(text);
    return at == std::string::npos ? -1 : static_cast<int>(cellCount(row.substr(0, at)));
}

int rowOf(const Tmux& t, const std::string& text) {
    std::istringstream in(t.screen());
    std::string line;
    for (int y = 0; std::getline(in, line); ++y)
        if (line.find(text) != std::string::npos)
            return y;
    return -1;
}

std::string atCursor(const Tmux& t) {
    const auto [x, y] = t.cursor();
    return fromColumn(t.row(y), x);
}

bool focusOn(const Tmux& t, const std::string& label) {
    // The cursor moves once newt has read the keys sent before: poll, bounded.
    return pollUntil([&] { return atCursor(t).rfind(label, 0) == 0; }, std::chrono::seconds(10));
}

// For "ab  cd" with col 0 and n 4, the span is "ab  " and the result "ab"; a span of only spaces
// becomes empty.
std::string cellsTrimmed(const std::string& row, int col, int n) {
    const std::size_t from = byteOfCell(row, col);
    std::string s = row.substr(from, byteOfCell(row, col + n) - from);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string Scene::command(const std::vector<std::string>& args) const {
    // exec env lets the driver replace the shell, so the pane's process is the driver itself with
    // KEL_LOG set; every path and argument is shell-quoted.
    std::string line = "cd " + shellQuote(dir.path) + " && exec env KEL_LOG=" + shellQuote(logPath()) + " " +
        shellQuote(kScreenDriver);
    for (const auto& a : args)
        line += " " + shellQuote(a);
    return line;
}

RunResult Scene::plain(const std::vector<std::string>& args) const {
    // The folder and driver become $0 and "$@" of a fixed sh script, so no argument needs quoting.
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path, kScreenDriver, "--plain"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, {"KEL_LOG=" + logPath()});
}

// Keys are sent before each wait, and the first wait that times out ends the play with false,
// leaving later steps unsent.
bool play(Tmux& t, const std::vector<Step>& steps) {
    for (const auto& s : steps) {
        t.send(s.keys);
        if (!s.waitFor.empty() && !t.waitFor(s.waitFor))
            return false;
        if (!s.waitGone.empty() && !t.waitGone(s.waitGone))
            return false;
    }
    return true;
}
