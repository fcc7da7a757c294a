#include "screens/screen.h"

#include <slang.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "common/fatal.h"
#include "common/interrupt.h"
#include "exec/columns.h"
#include "exec/log.h"
#include "exec/text.h"
#include "common/state.h"

int width = 60;

namespace {

std::pair<int, int> screenSize() {
    int cols = 0;
    int rows = 0;
    newtGetScreenSize(&cols, &rows);
    return {cols, rows};
}

// A reflowed text and its size.
struct Flowed {
    std::string text;
    int cols = 0;
    int rows = 0;
};

// Lines of text wrapped to width display columns; a line end at the very end
// makes no empty row of its own.
std::vector<std::string> wrapRows(const char* text, int width) {
    std::string t = text ? text : "";
    if (!t.empty() && t.back() == '\n')
        t.pop_back();
    return wrap_text(t, width);
}

// How ragged lines wrapped to width look: the blanks their right ends leave,
// squared, the last line of each paragraph left out.
long raggedness(const std::vector<std::string>& lines, int width) {
    long bad = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i + 1].empty() || lines[i].empty())
            continue;
        const long gap = width - display_width(lines[i]);
        bad += gap * gap;
    }
    return bad;
}

bool hasWideCharacter(const char* text) {
    const std::string t = text ? text : "";
    for (std::size_t at = 0; at < t.size(); at += char_bytes(t, at))
        if (display_width(t.substr(at, char_bytes(t, at))) > 1)
            return true;
    return false;
}

// Reflows to about target columns (flex less or more), so that even the
// widest line stays within cols columns. The screen library reflows in
// display columns but breaks Japanese only where the line is full, after
// leaving the word before it alone on a line; a text with wide characters
// is wrapped here instead (the width whose lines end the least raggedly),
// breaking next to wide characters and never before a closing mark.
Flowed reflowWithin(const char* text, int target, int flex, int cols) {
    if (target + flex > cols) {
        target = std::max(cols - flex, 1);
        flex = std::min(flex, target - 1);
    }
    Flowed f;
    if (!hasWideCharacter(text)) {
        char* flowed = newtReflowText(const_cast<char*>(text), target, flex, flex, &f.cols, &f.rows);
        if (flowed)
            f.text = flowed;
        std::free(flowed);
        return f;
    }
    long best = -1;
    for (int w = std::max(target - flex, 1); w <= target + flex; ++w) {
        const std::vector<std::string> lines = wrapRows(text, w);
        const long bad = raggedness(lines, w);
        if (best >= 0 && bad >= best)
            continue;
        best = bad;
        f.cols = w;
        f.rows = static_cast<int>(lines.size());
        f.text.clear();
        for (const std::string& line : lines)
            f.text += line + "\n";
    }
    return f;
}

}  // namespace

int dialogContentCols() {
    return std::max(screenSize().first - 4, 1);
}

int fitWidth(int standard) {
    // A row of two buttons built for a width is one column narrower.
    return std::min(standard, dialogContentCols() + 1);
}

int fitWindowCols(int standard) {
    return std::max(std::min(screenSize().first - 2, standard), 1);
}

newtComponent reflowedBox(const char* text, int target, int maxRows, int extraRows, int flex) {
    Flowed f = reflowWithin(text, target, flex, dialogContentCols());
    // Every line fits the box: the library's wrapping leaves them as they are.
    int flags = NEWT_FLAG_WRAP;
    if (maxRows > 0 && f.rows > maxRows) {
        // The scroll bar takes two columns beside the text.
        if (f.cols + 2 > dialogContentCols())
            f = reflowWithin(text, target, flex, dialogContentCols() - 2);
        f.rows = maxRows;
        flags |= NEWT_FLAG_SCROLL;
    }
    newtComponent box = newtTextbox(-1, -1, f.cols, f.rows + extraRows, flags);
    newtTextboxSetText(box, f.text.c_str());
    return box;
}

int reflowedRows(const char* text, int target, int flex) {
    return reflowWithin(text, target, flex, dialogContentCols()).rows;
}

int dialogTextRows(int otherRows) {
    const int rows = screenSize().second;
    // Header and help line, the window's border and inner margin, its shadow.
    const int fit = rows - 7 - otherRows;
    return fit > 0 ? fit : 1;
}

namespace {

constexpr int KEY_CTRL_L = 12;

}  // namespace

FormWindow::FormWindow(std::string title_, Layout layout_, int focus_)
    : title(std::move(title_)), layout(std::move(layout_)), focus(focus_) {
    shown.draw = [this] { draw(); };
    shown.erase = [this] { erase(); };
    showWindow(shown);
}

FormWindow::~FormWindow() {
    hideWindow(shown);
}

newtComponent FormWindow::part(newtComponent co) {
    parts.push_back(co);
    return co;
}

newtComponent FormWindow::at(int index) const {
    return index >= 0 && index < static_cast<int>(parts.size()) ? parts[static_cast<std::size_t>(index)] : nullptr;
}

void FormWindow::setFocus(int index) {
    focus = index;
    if (form && at(index))
        newtFormSetCurrent(form, at(index));
}

int FormWindow::current() const {
    if (!form)
        return focus;
    const auto it = std::find(parts.begin(), parts.end(), newtFormGetCurrent(form));
    return it == parts.end() ? NONE : static_cast<int>(it - parts.begin());
}

void FormWindow::draw() {
    parts.clear();
    newtGrid grid = layout(*this);
    // The form sizes itself from its components when first drawn, so they
    // may join it before the window places them.
    form = newtForm(nullptr, nullptr, 0);
    newtGridAddComponentsToForm(grid, form, 1);
    // Opening a window on a terminal that went away would never return.
    interrupt_safe_point();
    newtGridWrappedWindow(grid, const_cast<char*>(title.c_str()));
    newtGridFree(grid, 1);
    if (at(focus))
        newtFormSetCurrent(form, at(focus));
    newtDrawForm(form);
}

void FormWindow::erase() {
    if (keep)
        keep();
    const int was = current();
    if (was != NONE)
        focus = was;
    closeFormWindow(form);
    form = nullptr;
    hotkeysOf = nullptr;
}

int FormWindow::run() {
    int timer = 0;
    for (;;) {
        if (!shown.drawn) {
            waitForRoom();
            continue;
        }
        if (hotkeysOf != form) {
            newtFormAddHotKey(form, NEWT_KEY_ESCAPE);
            newtFormAddHotKey(form, KEY_CTRL_L);
            for (int key : keys)
                newtFormAddHotKey(form, key);
            if (interrupt_fd() >= 0)
                newtFormWatchFd(form, interrupt_fd(), NEWT_FD_READ);
            hotkeysOf = form;
        }
        newtFormSetTimer(form, timer);
        newtExitStruct end{};
        newtFormRun(form, &end);
        rewatchSizeChanges();
        // An answer counts only when nothing ended the run meanwhile.
        if (interrupt_pending()) {
            if (end.reason == newtExitStruct::NEWT_EXIT_ERROR)
                terminal_lost("reading the terminal failed");
            interrupt_leave();
        }
        timer = 0;
        switch (end.reason) {
        case newtExitStruct::NEWT_EXIT_COMPONENT: {
            const auto it = std::find(parts.begin(), parts.end(), end.u.co);
            return it == parts.end() ? NONE : static_cast<int>(it - parts.begin());
        }
        case newtExitStruct::NEWT_EXIT_HOTKEY:
            if (end.u.key == KEY_CTRL_L) {
                redrawScreen();
                break;
            }
            if (onKey && std::find(keys.begin(), keys.end(), end.u.key) != keys.end()) {
                onKey(end.u.key);
                timer = std::max(followTerminalSize(), 0);
                break;
            }
            return NONE;
        case newtExitStruct::NEWT_EXIT_FDREADY:
            // Not an interrupt: the terminal's size changed.
            drain_wakeups();
            if (interrupt_pending())
                interrupt_leave();
            timer = std::max(followTerminalSize(), 0);
            break;
        case newtExitStruct::NEWT_EXIT_TIMER:
            timer = std::max(followTerminalSize(), 0);
            break;
        default:
            // The screen library reports end of input and failed reads alike.
            terminal_lost("reading the terminal failed");
            interrupt_leave();
        }
    }
}

void closeFormWindow(newtComponent form) {
    newtFormDestroy(form);
    newtPopWindowNoRefresh();
}

void openCenteredWindow(int width, int height, const char* title) {
    interrupt_safe_point();
    newtCenteredWindow(width, height, title);
}

std::string screen_cannot_draw() {
    const char* term = std::getenv("TERM");
    if (!term || !*term)
        return _("TERM is not set.");
    // The screen library's own check, made before it could end the process
    // over it.
    const int known = SLtt_initialize(const_cast<char*>(term));
    if (known == -1)
        return bfmt(TEXT_BUF, _("The terminal type \"%s\" is not known on this system."), term);
    if (known != 0)
        return bfmt(TEXT_BUF, _("The terminal type \"%s\" cannot draw the installer's screens."), term);
    SLtt_get_screen_size();
    if (SLtt_Screen_Cols < MIN_SCREEN_COLS || SLtt_Screen_Rows < MIN_SCREEN_ROWS)
        return bfmt(TEXT_BUF,
                    _("The terminal has %d columns and %d rows; the installer's screens need at least %d "
                      "columns and %d rows."),
                    SLtt_Screen_Cols, SLtt_Screen_Rows, MIN_SCREEN_COLS, MIN_SCREEN_ROWS);
    return "";
}

namespace {

// The screen library ends the process on a terminal it cannot drive; this
// hook, armed while it starts, ends it through the orderly way instead.
void screenLibraryFailed(char* format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const std::string message = vstrfmt(format, copy);
    va_end(copy);
    fatal_exit(EXIT_USAGE, message.c_str());
}

}  // namespace

void enter_full_screen(bool keepConsoleLevel) {
    if (!keepConsoleLevel)
        setup_console_level();
    SLang_Exit_Error_Hook = screenLibraryFailed;
    newtInit();
    SLang_Exit_Error_Hook = nullptr;
    newtCls();
    innewt = 1;
    watch_terminal(true);
    watch_size_changes();
    set_size_follower(followTerminalSize);
    show_header();
}

void leave_full_screen() {
    // A spinner thread stuck in the screen library still holds it.
    if (innewt && !screen_abandoned())
        newtFinished();
    restore_console_level();
}

void addNewtHeader(const char* title) {
    setScreenHeader(title, _("  <Tab> to switch between elements  |  <Space> to select"));
}

void show_header() {
    const std::string header = bfmt(TEXT_BUF, _("%s %d.%d Installer - Copyright (c)%sthe Kelvarin developers"),
                                    PRODUCT_NAME, KEL_VERSION_MAJOR, KEL_VERSION_MINOR, " 2025-2026 ");
    addNewtHeader(header.c_str());
}

int baseDialog(const char* caption, const char* label, const char* label1, const std::function<newtComponent()>& makeCo,
               const char* button0, const char* button1, int defbutton) {
    auto layout = [&](FormWindow& w) {
        newtComponent co = makeCo ? makeCo() : nullptr;
        // The texts get what the rest leaves of the screen: a long message (a
        // tool's list) scrolls instead of pushing the window off the screen.
        int otherRows = 5;
        if (co) {
            int cols = 0;
            int rows = 0;
            newtComponentGetSize(co, &cols, &rows);
            otherRows += 1 + rows;
        }
        if (label && label1)
            otherRows += 1;  // the blank row between them
        const int room = dialogTextRows(otherRows);
        int rows0 = room;
        int rows1 = room;
        if (label && label1) {
            // Two texts share the room; the first keeps at least half of it,
            // each scrolls in its share when it is taller.
            const int want0 = reflowedRows(label, 60);
            const int want1 = reflowedRows(label1, 60);
            if (want0 + want1 > room) {
                rows0 = std::max(std::min(want0, room - room / 2), room - want1);
                rows1 = std::max(room - rows0, 1);
                rows0 = std::max(rows0, 1);
            }
        }
        newtComponent text0 = label ? reflowedBox(label, 60, rows0) : nullptr;
        newtComponent text1 = label1 ? reflowedBox(label1, 60, rows1) : nullptr;
        newtComponent b0 = nullptr;
        newtComponent b1 = nullptr;
        newtGrid buttons = button1
            ? newtButtonBar(const_cast<char*>(button0), &b0, const_cast<char*>(button1), &b1, nullptr)
            : newtButtonBar(const_cast<char*>(button0), &b0, nullptr);
        w.part(b0);
        if (b1)
            w.part(b1);

        newtGrid grid = newtCreateGrid(1, 4);
        if (text0)
            newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, text0, 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
        if (co)
            newtGridSetField(grid, 0, 1, NEWT_GRID_COMPONENT, co, 0, 1, 0, 0, 0, 0);
        if (text1)
            newtGridSetField(grid, 0, 2, NEWT_GRID_COMPONENT, text1, 0, 1, 0, 0, NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(grid, 0, 3, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, 0, 0, NEWT_GRID_FLAG_GROWX);
        return grid;
    };
    FormWindow dialog(caption ? caption : "", layout, defbutton != 0 && button1 ? 1 : 0);
    const int answer = dialog.run();
    return button1 && answer == 1 ? 1 : 0;
}

void errorDialog(const char* message, const char* note) {
    if (!innewt) {
        print_line(stderr, message);
        if (note) {
            std::fputc('\n', stderr);
            print_line(stderr, note);
        }
        return;
    }
    baseDialog(_("Error"), message, note, nullptr, _(" Exit "), nullptr, 0);
}

int Cancel(int) {
    return baseDialog(_("Warning"), _("      Are you sure you want to cancel?"), nullptr, nullptr, _(" Yes "),
                      _(" No "), 1) == 0
        ? 1
        : 0;
}

namespace {

void messageBox(const char* mess, const char* button, const char* caption, int target, int extraRow) {
    if (!innewt) {
        print_line(stdout, mess);
        return;
    }
    // At most 6 rows, fewer when the screen has no room for them: the box
    // sits under a blank row and over the button row.
    baseDialog(
        caption, nullptr, nullptr,
        [=] { return reflowedBox(mess, target, std::min(6, dialogTextRows(6 + extraRow)), extraRow); }, button,
        nullptr, 0);
}

}  // namespace

void show_message2(const char* mess, const char* button, const char* title) {
    messageBox(mess, button, title ? title : _("Message"), 60, 0);
}

void show_message(const char* mess, const char* button) {
    messageBox(mess, button, _("Message"), 60, 0);
}

void show_strmessage(const char* mess, const char* button) {
    const int target = std::min(display_width(mess ? mess : ""), 60);
    messageBox(mess, button, _("Message"), target, 1);
}
