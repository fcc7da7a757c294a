// Reading back where a button row puts its buttons.
#pragma once

#include <newt.h>

#include <vector>

struct Placed {
    int x;
    int width;
};

// Lays a row out at column 0 and reads back its buttons, left to right; the
// row and the buttons are freed.
inline std::vector<Placed> layOut(newtGrid row, const std::vector<newtComponent>& buttons) {
    int w = 0;
    int h = 0;
    newtGridGetSize(row, &w, &h);
    newtGridPlace(row, 0, 0);
    std::vector<Placed> out;
    for (newtComponent b : buttons) {
        int x = 0;
        int y = 0;
        newtComponentGetPosition(b, &x, &y);
        newtComponentGetSize(b, &w, &h);
        out.push_back({x, w});
    }
    newtGridFree(row, 1);
    for (newtComponent b : buttons)
        newtComponentDestroy(b);
    return out;
}
