#include "screens/screen.h"

#include <slang.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/fatal.h"
#include "common/interrupt.h"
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

// Reflows to about target columns (flex less or more), so that even the
// widest line the reflow may choose stays within cols columns.
Flowed reflowWithin(const char* text, int target, int flex, int cols) {
    if (target + flex > cols) {
        target = std::max(cols - flex, 1);
        flex = std::min(flex, target - 1);
    }
    Flowed f;
    char* flowed = newtReflowText(const_cast<char*>(text), target, flex, flex, &f.cols, &f.rows);
    if (flowed)
        f.text = flowed;
    std::free(flowed);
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

newtComponent runForm(newtComponent form) {
    newtFormAddHotKey(form, NEWT_KEY_ESCAPE);
    if (interrupt_fd() >= 0)
        newtFormWatchFd(form, interrupt_fd(), NEWT_FD_READ);
    newtExitStruct end{};
    newtFormRun(form, &end);
    // An answer counts only when nothing ended the run meanwhile.
    if (!interrupt_pending()) {
        if (end.reason == newtExitStruct::NEWT_EXIT_COMPONENT)
            return end.u.co;
        if (end.reason == newtExitStruct::NEWT_EXIT_HOTKEY)
            return form;
    }
    // The screen library reports end of input and failed reads alike.
    if (end.reason == newtExitStruct::NEWT_EXIT_ERROR)
        terminal_lost("reading the terminal failed");
    interrupt_leave();
}

FormWindow gridFormWindow(newtGrid grid, const char* title) {
    // The form sizes itself from its components when first drawn, so they
    // may join it before the window places them.
    newtComponent form = newtForm(nullptr, nullptr, 0);
    newtGridAddComponentsToForm(grid, form, 1);
    interrupt_safe_point();
    newtGridWrappedWindow(grid, const_cast<char*>(title));
    newtGridFree(grid, 1);
    return FormWindow(form);
}

void closeFormWindow(newtComponent form) {
    newtFormDestroy(form);
    newtPopWindow();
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
    show_header();
}

void leave_full_screen() {
    // A spinner thread stuck in the screen library still holds it.
    if (innewt && !screen_abandoned())
        newtFinished();
    restore_console_level();
}

void addNewtHeader(const char* title) {
    newtPushHelpLine(_("  <Tab> to switch between elements  |  <Space> to select"));
    newtDrawRootText(0, 0, title);
}

void show_header() {
    const std::string header = bfmt(TEXT_BUF, _("%s %d.%d Installer - Copyright (c)%sthe Kelvarin developers"),
                                    PRODUCT_NAME, KEL_VERSION_MAJOR, KEL_VERSION_MINOR, " 2025-2026 ");
    addNewtHeader(header.c_str());
}

int baseDialog(const char* caption, const char* label, const char* label1, newtComponent co,
               const char* button0, const char* button1, int defbutton) {
    // The texts get what the rest leaves of the screen: a long message (a
    // tool's list) scrolls instead of pushing the window off the screen.
    int otherRows = 5;
    if (co) {
        int w = 0;
        int h = 0;
        newtComponentGetSize(co, &w, &h);
        otherRows += 1 + h;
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

    newtGrid grid = newtCreateGrid(1, 4);
    if (text0)
        newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, text0, 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
    if (co)
        newtGridSetField(grid, 0, 1, NEWT_GRID_COMPONENT, co, 0, 1, 0, 0, 0, 0);
    if (text1)
        newtGridSetField(grid, 0, 2, NEWT_GRID_COMPONENT, text1, 0, 1, 0, 0, NEWT_ANCHOR_LEFT, 0);
    newtGridSetField(grid, 0, 3, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, 0, 0, NEWT_GRID_FLAG_GROWX);
    FormWindow dialog = gridFormWindow(grid, caption);
    newtFormSetCurrent(dialog.form, (defbutton != 0 && b1) ? b1 : b0);
    return dialog.run() == b1 && b1 ? 1 : 0;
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
    const int rows = std::min(6, dialogTextRows(6 + extraRow));
    baseDialog(caption, nullptr, nullptr, reflowedBox(mess, target, rows, extraRow), button, nullptr, 0);
}

}  // namespace

void show_message2(const char* mess, const char* button, const char* title) {
    messageBox(mess, button, title ? title : _("Message"), 60, 0);
}

void show_message(const char* mess, const char* button) {
    messageBox(mess, button, _("Message"), 60, 0);
}

void show_strmessage(const char* mess, const char* button) {
    const std::string text = mess ? mess : "";
    const int target = text.size() < 60 ? static_cast<int>(text.size()) : 60;
    messageBox(mess, button, _("Message"), target, 1);
}
