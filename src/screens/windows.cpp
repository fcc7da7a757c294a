#include "screens/windows.h"

#include <newt.h>
#include <poll.h>
#include <slang.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "common/state.h"
#include "exec/columns.h"
#include "exec/text.h"
#include "screens/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// A storm of size changes (a window being dragged) is drawn at most this
// often; the last size is always drawn.
constexpr auto LAYOUT_INTERVAL = std::chrono::milliseconds(250);

// Bottom to top. Touched by the thread that draws: the main thread, or the
// spinner while a command runs (the main thread draws nothing meanwhile).
std::vector<ShownWindow*> windows;
unsigned laidOutFor = 0;
Clock::time_point lastLayout{};
bool tooSmall = false;
// The size the screen was last laid out for.
int laidCols = 0;
int laidRows = 0;
std::string headerText;
std::string helpText;

void drawHeader(int cols) {
    newtDrawRootText(0, 0, fit_columns(headerText, cols).c_str());
    newtPopHelpLine();
    newtPushHelpLine(fit_columns(helpText, cols).c_str());
}

// The smallest terminal notice's text, for cols x rows.
std::string tooSmallNotice(int cols, int rows) {
    return bfmt(TEXT_BUF, _("Please enlarge the terminal to at least %dx%d (now %dx%d)"), MIN_SCREEN_COLS,
                MIN_SCREEN_ROWS, cols, rows);
}

// The notice, centred, wrapped to the screen.
void drawNotice(int cols, int rows) {
    const std::vector<std::string> lines = wrap_text(tooSmallNotice(cols, rows), std::max(cols, 1));
    const int top = std::max((rows - static_cast<int>(lines.size())) / 2, 0);
    for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
        const int left = std::max((cols - display_width(lines[i])) / 2, 0);
        newtDrawRootText(left, top + static_cast<int>(i), lines[i].c_str());
    }
}

void layoutNow() {
    laidOutFor = size_changes();
    lastLayout = Clock::now();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->drawn)
            (*it)->erase();
        (*it)->drawn = false;
    }
    // The library's own resize keeps its screen at the old height (the last
    // row is never drawn): the terminal's size and the library's screen are
    // taken anew here, which also clears the whole terminal on the next
    // refresh.
    SLtt_get_screen_size();
    SLsmg_reinit_smg();
    newtCls();
    int cols = 0;
    int rows = 0;
    newtGetScreenSize(&cols, &rows);
    laidCols = cols;
    laidRows = rows;
    tooSmall = cols < MIN_SCREEN_COLS || rows < MIN_SCREEN_ROWS;
    if (tooSmall) {
        drawNotice(cols, rows);
    } else {
        drawHeader(cols);
        for (ShownWindow* w : windows) {
            w->draw();
            w->drawn = true;
        }
    }
    newtRefresh();
}

}  // namespace

void showWindow(ShownWindow& w) {
    // A new window is laid out for the size the terminal has now.
    if (innewt && size_changes() != laidOutFor)
        layoutNow();
    windows.push_back(&w);
    w.drawn = false;
    if (!tooSmall) {
        w.draw();
        w.drawn = true;
    }
}

void hideWindow(ShownWindow& w) {
    if (w.drawn) {
        w.erase();
        newtRefresh();
    }
    w.drawn = false;
    windows.erase(std::remove(windows.begin(), windows.end(), &w), windows.end());
}

int followTerminalSize() {
    if (!innewt || screen_abandoned() || size_changes() == laidOutFor)
        return -1;
    const auto since = Clock::now() - lastLayout;
    if (since < LAYOUT_INTERVAL) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(LAYOUT_INTERVAL - since);
        return std::max(static_cast<int>(left.count()), 1);
    }
    layoutNow();
    return -1;
}

void redrawScreen() {
    if (innewt && !screen_abandoned())
        layoutNow();
}

void rewatchSizeChanges() {
    if (!innewt)
        return;
    watch_size_changes();
    winsize now{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &now) == 0 && now.ws_col > 0 && now.ws_row > 0 &&
        (now.ws_col != laidCols || now.ws_row != laidRows) && size_changes() == laidOutFor)
        note_size_change();
}

void waitForRoom() {
    int wait = -1;
    while (tooSmall) {
        interrupt_safe_point();
        // Keys typed meanwhile stay queued for the screen that comes back;
        // only a hang-up is asked of the terminal.
        pollfd fds[2] = {{interrupt_fd(), POLLIN, 0}, {STDIN_FILENO, 0, 0}};
        if (poll(fds, 2, wait) > 0 && fds[1].revents != 0)
            terminal_events_lost(fds[1].revents);
        drain_wakeups();
        interrupt_safe_point();
        wait = followTerminalSize();
    }
}

void setScreenHeader(const char* header, const char* help) {
    headerText = header ? header : "";
    helpText = help ? help : "";
    laidOutFor = size_changes();
    lastLayout = Clock::now();
    int cols = 0;
    int rows = 0;
    newtGetScreenSize(&cols, &rows);
    laidCols = cols;
    laidRows = rows;
    newtPushHelpLine(fit_columns(helpText, cols).c_str());
    newtDrawRootText(0, 0, fit_columns(headerText, cols).c_str());
}
