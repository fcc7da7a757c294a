/*
 * Helpers for end-to-end robustness tests that run the installer in a tmux pane or on a simulated
 * host, then inspect what it left behind. Processes are found by scanning /proc. Numeric entries
 * give pids, stat gives state and parent, environ is matched against the host's tool-state marker,
 * and exe identifies the installer. Screen checks turn the pane into a grid of display cells
 * through displayCells, locate a box-drawn frame around a text, and test its position and
 * contents. playScreens chains these checks for each expected screen and releases held tools
 * through .go files in the tool-state folder, while the log helpers pull the time-stamped entries
 * out of a log for comparisons at its end.
 */
#include "robustness.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "harness.h"
#include "scene_terminal.h"

namespace {

// Echoed by inShell before the command runs, and looked for again by terminalUsable to tell that
// the screen from before the run survived it.
const char* const kShellReady = "[shell ready]";

std::string procFile(pid_t pid, const char* name) {
    return readFile("/proc/" + std::to_string(pid) + "/" + name);
}

// Keeps only /proc entries whose whole name parses as a decimal number, so names such as "self"
// stop strtol at the first character and are skipped; if /proc cannot be opened the list is empty.
std::vector<pid_t> allPids() {
    std::vector<pid_t> pids;
    DIR* d = opendir("/proc");
    if (!d)
        return pids;
    while (const dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // The non-empty check is needed because strtol on an empty name also leaves end at the
        // terminator.
        if (*e->d_name && *end == '\0')
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(d);
    return pids;
}

// State letter and parent from /proc/PID/stat ('\0' when gone).
std::pair<char, pid_t> statOf(pid_t pid) {
    // The command name in parentheses may itself hold spaces or ')', so the last ')' marks its
    // end: for "42 (a) b) S 1", close is the index of the second ')', the state letter sits at
    // close+2 and the parent pid follows it.
    const std::string stat = procFile(pid, "stat");
    const std::size_t close = stat.rfind(')');
    // Requiring close+4 to be inside the text ensures at least the space, the state letter,
    // another space and one character of the parent pid follow the ')'.
    if (close == std::string::npos || close + 4 >= stat.size())
        return {'\0', 0};
    std::istringstream rest(stat.substr(close + 2));
    char state = '\0';
    pid_t ppid = 0;
    rest >> state >> ppid;
    return {state, ppid};
}

// One screen row split into cells (UTF-8 characters).
std::vector<std::string> cells(const std::string& row) {
    return displayCells(row);
}

// One vector per screen line, so grid[y][x] addresses display column x of row y even when the row
// holds wide characters.
std::vector<std::vector<std::string>> screenCells(const Tmux& t) {
    std::vector<std::vector<std::string>> grid;
    std::istringstream in(t.screen());
    std::string line;
    while (std::getline(in, line))
        grid.push_back(cells(line));
    return grid;
}

}  // namespace

// Settings are saved with stty -g to tty.before and tty.after in dir, and cmp compares the two
// files byte for byte; rc is taken right after the command, before stty replaces $?. A newline
// rather than a semicolon ends the command, so a command ending in a shell comment cannot swallow
// the rest. The final exec replaces the wrapper with a bare interactive bash, which keeps the pane
// open for terminalUsable.
std::string inShell(const std::string& command, const std::string& dir) {
    const std::string before = shellQuote(dir + "/tty.before");
    const std::string after = shellQuote(dir + "/tty.after");
    return "trap : INT; stty -g >" + before + "; echo '" + kShellReady + "'; " + command +
        "\nrc=$?; stty -g >" + after + "; if cmp -s " + before + " " + after +
        "; then s=same; else s=changed; fi; echo \"[exit $rc, tty $s]\"; PS1='$ ' exec bash --norc --noprofile -i";
}

// Waits for "[exit " and then parses the status and tty verdict from the whole screen; if the
// marker is not seen in time, or the line is not complete yet when read, status stays -1 and
// ttySame false.
ShellEnd waitShellEnd(Tmux& t, std::chrono::milliseconds timeout) {
    ShellEnd end;
    if (!t.waitFor("[exit ", timeout))
        return end;
    std::smatch m;
    const std::string screen = t.screen();
    if (std::regex_search(screen, m, std::regex(R"(\[exit (\d+), tty (same|changed)\])"))) {
        end.status = std::stoi(m[1]);
        end.ttySame = m[2] == "same";
    }
    return end;
}

::testing::AssertionResult terminalUsable(Tmux& t) {
    // Checks tmux's own pane state first and the pane contents next, and types a command last
    // because typing adds to the screen.
    if (t.query("#{alternate_on}") != "0")
        return ::testing::AssertionFailure() << "still on the alternate screen:\n" << t.screen();
    if (t.query("#{cursor_flag}") != "1")
        return ::testing::AssertionFailure() << "cursor hidden:\n" << t.screen();
    if (t.screen().find(kShellReady) == std::string::npos)
        return ::testing::AssertionFailure() << "the screen before the run is gone:\n" << t.screen();
    // The shell's own output, which the typed line itself does not contain.
    t.send({"echo ok-$((40+2))", "Enter"});
    if (!t.waitFor("ok-42", std::chrono::seconds(10)))
        return ::testing::AssertionFailure() << "a typed command shows nothing:\n" << t.screen();
    return ::testing::AssertionSuccess();
}

// A process matches when one NUL-separated NAME=value entry of its environ equals the marker
// exactly, so a longer value that merely starts with the marker does not count; the scan of a
// process stops at its first match.
std::vector<pid_t> hostProcesses(const SimHost& host) {
    const std::string mark = "KEL_SIM_STATE=" + host.state() + "/tools";
    std::vector<pid_t> found;
    for (pid_t pid : allPids()) {
        const std::string env = procFile(pid, "environ");
        std::size_t at = 0;
        while (at < env.size()) {
            const std::size_t end = env.find('\0', at);
            const std::string entry = env.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (entry == mark) {
                found.push_back(pid);
                break;
            }
            // The last entry may lack a trailing NUL; npos then ends the scan after that entry has
            // been compared.
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    return found;
}

void release(const SimHost& host, const std::string& tool) {
    writeFile(host.state() + "/tools/" + tool + ".go", "");
}

pid_t installerPid(const SimHost& host, std::chrono::milliseconds timeout) {
    // Made canonical because /proc/PID/exe links to the resolved file, so a relative or symlinked
    // kInstaller would not compare equal.
    const std::string installer = std::filesystem::canonical(kInstaller).string();
    pid_t result = -1;
    pollUntil(
        [&] {
            // Only a match whose parent is not itself a match is kept; with several such roots the
            // highest pid wins, since the set iterates in ascending order.
            std::set<pid_t> candidates;
            for (pid_t pid : hostProcesses(host)) {
                std::error_code ec;
                const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
                if (!ec && exe.string() == installer)
                    candidates.insert(pid);
            }
            // A child between fork and exec still shows the installer's image.
            for (pid_t pid : candidates)
                if (!candidates.count(statOf(pid).second))
                    result = pid;
            // result lives outside the lambda, so once set the poll ends and the pid is returned;
            // if the timeout passes first it stays -1.
            return result > 0;
        },
        timeout);
    return result;
}

// A zombie counts as gone, since it has exited and only awaits reaping; an unreadable stat yields
// '\0', covering a process already reaped.
bool waitProcessGone(pid_t pid, std::chrono::milliseconds timeout) {
    return pollUntil(
        [pid] {
            const char state = statOf(pid).first;
            return state == '\0' || state == 'Z';
        },
        timeout);
}

// Each round lists the host's processes afresh, sends SIGKILL to all and waits 20 ms, returning
// once none are listed; after 50 rounds it returns without reporting what remains.
void killHostProcesses(const SimHost& host) {
    for (int round = 0; round < 50; ++round) {
        const auto pids = hostProcesses(host);
        if (pids.empty())
            return;
        for (pid_t pid : pids)
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Joining a row's cells restores its bytes, because the empty cells after wide characters add
// nothing; col is then the cell count of the part before the first match, on the first row that
// holds text.
std::optional<Frame> frameAround(const Tmux& t, const std::string& text) {
    const auto grid = screenCells(t);
    // Returns "" outside the grid, so the scans can step past any edge or a short row and simply
    // see no border there.
    const auto at = [&](int y, int x) -> std::string {
        if (y < 0 || y >= static_cast<int>(grid.size()) || x < 0 || x >= static_cast<int>(grid[y].size()))
            return "";
        return grid[y][x];
    };
    int row = -1;
    int col = -1;
    for (int y = 0; y < static_cast<int>(grid.size()) && row < 0; ++y) {
        std::string line;
        for (const auto& c : grid[y])
            line += c;
        const std::size_t pos = line.find(text);
        if (pos != std::string::npos) {
            row = y;
            col = static_cast<int>(cells(line.substr(0, pos)).size());
        }
    }
    if (row < 0)
        return std::nullopt;

    Frame f;
    // Leftwards: a side of the frame, or its top-left corner when the text
    // is the title.
    for (int x = col - 1; x >= 0 && f.left < 0; --x) {
        // Cells that are neither │ nor ┌, such as the ─ of a title line, are passed over; once │
        // is found, that column must run straight up to ┌, and any other cell on the way empties
        // the result.
        if (at(row, x) == "│") {
            f.left = x;
            for (int y = row - 1; y >= 0 && f.top < 0; --y) {
                if (at(y, x) == "┌")
                    f.top = y;
                else if (at(y, x) != "│")
                    return std::nullopt;
            }
        } else if (at(row, x) == "┌") {
            f.left = x;
            f.top = row;
        }
    }
    if (f.top < 0)
        return std::nullopt;
    // The top-right corner is the first ┐ to the right on the top row; the cells between are not
    // checked.
    for (int x = f.left + 1; x < static_cast<int>(grid[f.top].size()) && f.right < 0; ++x)
        if (at(f.top, x) == "┐")
            f.right = x;
    // The left side must run down to └ with no cell other than │ in between.
    for (int y = f.top + 1; y < static_cast<int>(grid.size()) && f.bottom < 0; ++y) {
        if (at(y, f.left) == "└")
            f.bottom = y;
        else if (at(y, f.left) != "│")
            return std::nullopt;
    }
    // With ┌ at row 2, column 3 and ┐ at row 2, column 20, └ must be at some row b in column 3 and
    // ┘ at exactly row b, column 20, so a right side drawn in another column fails here.
    if (f.right < 0 || f.bottom < 0 || at(f.bottom, f.right) != "┘")
        return std::nullopt;
    // The right edge, in the same display column on every row.
    for (int y = f.top + 1; y < f.bottom; ++y)
        if (at(y, f.right) != "│")
            return std::nullopt;
    return f;
}

::testing::AssertionResult inWindow(const Tmux& t, const std::string& window, const std::string& text) {
    const auto f = frameAround(t, window);
    if (!f)
        return ::testing::AssertionFailure() << "no whole frame around \"" << window << "\":\n" << t.screen();
    const auto grid = screenCells(t);
    // Only cells strictly inside the frame are joined, one row at a time, so text touching the
    // border or split over two rows does not match.
    for (int y = f->top + 1; y < f->bottom && y < static_cast<int>(grid.size()); ++y) {
        std::string inside;
        for (int x = f->left + 1; x < f->right && x < static_cast<int>(grid[y].size()); ++x)
            inside += grid[y][x];
        if (inside.find(text) != std::string::npos)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "\"" << text << "\" is not whole in the window of \"" << window
                                         << "\":\n"
                                         << t.screen();
}

::testing::AssertionResult frameFits(const Tmux& t, const std::string& text, int rows) {
    const auto f = frameAround(t, text);
    if (!f)
        return ::testing::AssertionFailure() << "no whole frame around \"" << text << "\":\n" << t.screen();
    // With 24 rows the frame may use rows 1 to 22, because row 0 is the header and row 23 the help
    // line.
    if (f->top < 1 || f->bottom > rows - 2)
        return ::testing::AssertionFailure() << "frame of \"" << text << "\" on rows " << f->top << "-" << f->bottom
                                             << " covers the header or the help line:\n"
                                             << t.screen();
    return ::testing::AssertionSuccess();
}

namespace {

// Lets a held tool go on: one release a hold, so the one before must have
// been taken first.
void releaseTool(const std::string& toolState, const std::string& tool) {
    const std::string go = toolState + "/" + tool + ".go";
    // The .go file's absence shows the previous release was taken; after 30 s without that, a
    // failure is recorded and the file is written anyway.
    EXPECT_TRUE(pollUntil([&] { return access(go.c_str(), F_OK) != 0; }, std::chrono::seconds(30)))
        << tool << " did not take its last release";
    writeFile(go, "");
}

}  // namespace

// Per screen, the order is: wait for the text, check the frame until it fits or 5 s pass, check
// title, parts and focus, release the held tool, then send keys. A failed wait is fatal and
// returns from playScreens, so the remaining screens are not played.
void playScreens(Tmux& t, const std::vector<Screen>& screens, int rows, const std::string& toolState) {
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.text);
        ASSERT_TRUE(t.waitFor(s.text, std::chrono::seconds(30))) << t.screen();
        // Windows that are redrawn (the spinner) may be caught between frames.
        ::testing::AssertionResult fits = ::testing::AssertionFailure();
        // fits is assigned inside the poll, so after a time-out it still holds the last failure
        // with its screen dump for EXPECT_TRUE.
        pollUntil([&] { return static_cast<bool>(fits = frameFits(t, s.text, rows)); }, std::chrono::seconds(5));
        EXPECT_TRUE(fits);
        const auto frame = frameAround(t, s.text);
        if (frame && !s.title.empty()) {
            EXPECT_NE(t.row(frame->top).find("┤ " + s.title + " ├"), std::string::npos)
                << "title \"" << s.title << "\" not whole on the top border:\n" << t.screen();
        }
        for (const std::string& part : s.parts)
            EXPECT_TRUE(inWindow(t, s.text, part));
        if (!s.focus.empty()) {
            EXPECT_TRUE(focusOn(t, s.focus)) << "the focus is not on \"" << s.focus << "\":\n" << t.screen();
        }
        if (!s.release.empty())
            releaseTool(toolState, s.release);
        if (s.keys.empty())
            continue;
        t.send(s.keys);
        if (!s.staysUnder) {
            // Unless the keys open a window on top, the text must disappear, which shows the keys
            // were acted on before the next screen is awaited.
            EXPECT_TRUE(t.waitGone(s.text)) << t.screen();
        }
    }
}

std::string writeBytes(const std::string& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    writeFile(path, bytes);
    return path;
}

// After the fixed sequences come all 256 byte values in order, then invalid UTF-8, then padding
// from a linear congruential generator with a fixed seed, taking bits 16 to 23 of each state, so
// the same n always gives the same bytes. resize cuts the result to n even when n is shorter than
// the fixed part.
std::string garbage(std::size_t n) {
    // What a terminal acts on: another screen, a line-drawing character set,
    // shift-out, a reset, hidden text and cursor, a title, bells, returns.
    std::string g =
        "\x1b[?1049h\x1b(0\x0e\x1b" "c\x1b[8m\x1b[?25l\x1b]0;owned\x07\x1b[2J\r\b\x07\x1b[?1000h\x1b[31m";
    for (int b = 0; b < 256; ++b)
        g += static_cast<char>(b);
    // UTF-8 that is not: a lone continuation, a cut sequence, an 8-bit CSI.
    g += "\x80\xc3\xff\xfe\xc2\x9b" "2J";
    unsigned int x = 12345;
    while (g.size() < n) {
        x = x * 1103515245u + 12345u;
        g += static_cast<char>((x >> 16) & 0xFF);
    }
    g.resize(n);
    return g;
}

// Each match of the stamp, a local time with a numeric offset followed by ": ", starts an entry
// that runs to the end of its line; lines without a stamp never appear in the result.
std::vector<std::string> stamped(const std::string& log) {
    std::vector<std::string> out;
    static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}: )");
    for (std::sregex_iterator it(log.begin(), log.end(), stamp); it != std::sregex_iterator(); ++it) {
        const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
        const std::size_t nl = log.find('\n', from);
        out.push_back(log.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    }
    return out;
}

::testing::AssertionResult logEndsWith(const std::string& log, const std::vector<std::string>& want) {
    // Compares want with the last want.size() entries, so an empty want always succeeds; on
    // failure, at most the last six entries are shown.
    const auto entries = stamped(log);
    if (entries.size() >= want.size() &&
        std::equal(want.begin(), want.end(), entries.end() - static_cast<long>(want.size())))
        return ::testing::AssertionSuccess();
    std::string tail;
    for (std::size_t i = entries.size() > 6 ? entries.size() - 6 : 0; i < entries.size(); ++i)
        tail += "  | " + entries[i] + "\n";
    return ::testing::AssertionFailure() << "the log's last entries are:\n" << tail;
}

std::string lostTerminalEntry(const std::string& log) {
    // Whichever came first: the failed read of a question, or the hang-up
    // seen while a command ran.
    const std::string readFailed = "Lost the terminal: reading the terminal failed";
    const auto entries = stamped(log);
    // The read-failure text is returned when that exact entry appears anywhere in the log;
    // otherwise the hang-up text is returned without checking that it is there.
    return std::find(entries.begin(), entries.end(), readFailed) != entries.end()
        ? readFailed
        : "Lost the terminal: the terminal hung up";
}
