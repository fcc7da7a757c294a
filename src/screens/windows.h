// The windows on the screen, bottom to top, and how they follow the terminal:
// on a size change (or Ctrl-L) every window is taken off, the screen library
// learns the new size, and the header, the help line and every window are
// drawn again for it, each keeping its state. Below the smallest size a
// notice asks for a larger terminal instead, until there is room again.
#pragma once

#include <functional>

// A window that can be drawn again: `draw` opens it for the screen's current
// size, `erase` takes it off the screen (keeping what `draw` needs).
struct ShownWindow {
    std::function<void()> draw;
    std::function<void()> erase;
    bool drawn = false;
};

// Puts w on top of the windows and draws it, unless the terminal is too
// small for now (it is drawn once there is room). w stays where it is until
// hideWindow.
void showWindow(ShownWindow& w);
// Takes the topmost window w off the screen and out of the windows.
void hideWindow(ShownWindow& w);

// Lays everything out again when the terminal's size changed since the last
// layout, at most every few hundred milliseconds. Returns -1 when the screen
// follows the terminal, or the milliseconds after which to call again. Only
// the thread that draws calls it.
int followTerminalSize();
// Lays everything out again now, and repaints the whole terminal (Ctrl-L).
void redrawScreen();

// After the screen library ran a form: it hands SIGWINCH back to the default
// action when it leaves a form on an xterm-like terminal (its mouse support),
// so the handler is put back, and a size change made meanwhile is counted.
void rewatchSizeChanges();

// Main thread, at a question: waits while the terminal is too small, until it
// is large enough and the screen is drawn again. An exit signal or a lost
// terminal ends the run here, as anywhere.
void waitForRoom();

// The header text (the root text at the top) and the help line, drawn now and
// after each layout.
void setScreenHeader(const char* header, const char* help);
