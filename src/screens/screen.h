// Full-screen mode, the error box and the message boxes.
#pragma once

#include <newt.h>

#include <functional>
#include <string>
#include <vector>

#include "common/state.h"
#include "exec/console_level.h"
#include "screens/windows.h"

// Standard dialog width; texts reflow to width - 2.
extern int width;

// The smallest terminal the dialogs are laid out for. Every window of a run is
// whole on it and leaves the header and the help line free: the widest window
// title (German, 37 columns) needs 43 columns with its frame, and the
// Upgrade/Remove list and the message box need 14 rows with one row of text.
inline constexpr int MIN_SCREEN_COLS = 43;
inline constexpr int MIN_SCREEN_ROWS = 14;

// Why the screen library cannot draw the dialogs on this terminal
// (translated: TERM unset, unknown or unable to draw, or the terminal smaller
// than the smallest size), or "" when it can. Standard input and output are
// a terminal already.
std::string screen_cannot_draw();

// Full-screen mode on: the console level lowered (unless keepConsoleLevel),
// the screen library started, the header drawn, the terminal watched.
void enter_full_screen(bool keepConsoleLevel = false);
// Full-screen mode off and the console level back, as far as the terminal
// allows. Only right before the process ends.
void leave_full_screen();

void addNewtHeader(const char* title);
void show_header();

// makeCo (may be empty) makes the widget shown between the labels, on every
// layout of the dialog.
int baseDialog(const char* caption, const char* label, const char* label1, const std::function<newtComponent()>& makeCo,
               const char* button0, const char* button1, int defbutton);
// The error box of a fatal error, or the message on standard error without
// a screen; note (when given) is a second paragraph under it. Returns when
// the user leaves it. The run's way out logs and ends.
void errorDialog(const char* message, const char* note);
int Cancel(int err);
void show_message2(const char* mess, const char* button, const char* title);
void show_message(const char* mess, const char* button);
void show_strmessage(const char* mess, const char* button);

// Text box for a dialog text reflowed to about target columns (flex columns
// less or more); scrolls in maxRows rows when taller (0: never capped);
// extraRows are added below. Narrower on a screen too narrow for that: the
// box, its scroll bar included, always fits in a window.
newtComponent reflowedBox(const char* text, int target, int maxRows, int extraRows = 0, int flex = 5);
// The rows the text of such a box takes without scrolling.
int reflowedRows(const char* text, int target, int flex = 5);
// Rows a dialog's text may take when the rest of its window takes otherRows:
// the window then stays between the header and the help line. At least 1.
int dialogTextRows(int otherRows);
// Columns a window's content may take: the screen less the window's border
// and inner margin.
int dialogContentCols();
// A layout width (the standard one: width, or a window's own) as far as the
// screen allows: a button row built for it and a text reflowed to it - 2 fit
// in a window. Unchanged wherever the standard layout fits.
int fitWidth(int standard);
// The width of a window opened directly (no grid), as far as the screen
// allows with its border.
int fitWindowCols(int standard);

// A form in its window, laid out by `layout` for the screen's current size.
// It is laid out again, its state kept, when the terminal's size changes or
// Ctrl-L asks for it: the focus, and whatever `keep` reads from the
// components before they go (a list's entry, an entry's text). Opened by the
// constructor, closed by the destructor.
struct FormWindow {
    // Makes the components, naming those that matter with part() in the same
    // order on every layout, and returns the grid to wrap the window around.
    using Layout = std::function<newtGrid(FormWindow&)>;
    // What run() answers for Escape and F12 (the form itself ended it).
    static constexpr int NONE = -1;

    FormWindow(std::string title, Layout layout, int focus = 0);
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;
    ~FormWindow();

    // Records co as the next part and returns it.
    newtComponent part(newtComponent co);
    newtComponent at(int index) const;
    // Gives the focus to part index (now, and on every later layout).
    void setFocus(int index);
    // The part that has the focus, or NONE.
    int current() const;

    // Runs the form until a key ends it: the index of the part that ended it,
    // or NONE (Escape, F12, a component that is no part). A size change and
    // Ctrl-L lay the window out again and go on. An exit signal or a lost
    // terminal ends the run instead.
    int run();

    std::string title;
    Layout layout;
    newtComponent form = nullptr;
    std::vector<newtComponent> parts;
    int focus = 0;
    // Reads the components' state before they go (optional).
    std::function<void()> keep;
    // Keys handed to onKey instead of the form (optional).
    std::vector<int> keys;
    std::function<void(int key)> onKey;
    ShownWindow shown;

private:
    void draw();
    void erase();
    newtComponent hotkeysOf = nullptr;
};

// Opens a centred window of width x height; a run that has to end ends here
// instead: opening a window on a terminal that went away would never return.
void openCenteredWindow(int width, int height, const char* title);

// Destroys a form and pops the window it was drawn in, without refreshing.
void closeFormWindow(newtComponent form);
