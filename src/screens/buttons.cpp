// Button rows. Each row is a one-row grid whose first button is pushed right
// by a computed left pad; the later buttons follow at one column's distance.
#include "screens/buttons.h"

#include <cstring>
#include <vector>

#include "exec/columns.h"
#include "exec/text.h"
#include "common/state.h"

namespace {

// Only the left pad and the anchor change between calls; the other three paddings and the grid
// flags stay 0.
void place(newtGrid grid, int col, newtComponent button, int padLeft, int anchor) {
    newtGridSetField(grid, col, 0, NEWT_GRID_COMPONENT, button, padLeft, 0, 0, 0, anchor, 0);
}

// Two standard buttons, the first at the computed pad, the second one column on.
newtGrid twoButtons(int width, newtComponent* left, const char* left_label, newtComponent* right,
                    const char* right_label) {
    newtGrid grid = newtCreateGrid(2, 1);
    *left = newtButton(-1, -1, left_label);
    *right = newtButton(-1, -1, right_label);
    // For example, width 50 with "Next >" and "Cancel" (6 columns each) gives a pad of 50 - 12 - 6
    // - 6 = 26 before the first button.
    place(grid, 0, *left, buttonPad(width, {left_label, right_label}), NEWT_ANCHOR_RIGHT);
    place(grid, 1, *right, 1, NEWT_ANCHOR_RIGHT);
    return grid;
}

}  // namespace

// For example, width 40 with " Accept " (8 columns) and " Decline " (9) gives 40 - 12 - 17 = 11.
int buttonPad(int width, std::initializer_list<const char*> labels) {
    int pad = width - 12;
    for (const char* label : labels)
        pad -= display_width(label);
    return pad;
}

// With a null next, only Cancel is placed, with a left pad of 1 instead of a computed pad; cancel
// must never be null.
newtGrid installButtons(int width, newtComponent* next, newtComponent* cancel) {
    const char* cancel_label = _("Cancel");
    if (!next) {
        newtGrid grid = newtCreateGrid(1, 1);
        *cancel = newtButton(-1, -1, cancel_label);
        place(grid, 0, *cancel, 1, NEWT_ANCHOR_RIGHT);
        return grid;
    }
    return twoButtons(width, next, _("Next >"), cancel, cancel_label);
}

newtGrid installButtons2(int width, newtComponent* next, newtComponent* cancel) {
    // The Install button is written to *next and the Skip button to *cancel.
    return twoButtons(width, next, _("Install"), cancel, _(" Skip "));
}

newtGrid installButtonsWithTxt(int width, newtComponent* left_btn, newtComponent* right_btn,
                               const char* left_btn_label, const char* right_btn_label) {
    // installButtons3 below does the same thing.
    return twoButtons(width, left_btn, left_btn_label, right_btn, right_btn_label);
}

newtGrid installButtonsNextSkipCancel(int width, newtComponent* next_btn, newtComponent* skip_btn,
                                      newtComponent* cancel_btn, const char* next_label, const char* skip_label,
                                      const char* cancel_label) {
    newtGrid grid = newtCreateGrid(3, 1);
    *next_btn = newtButton(-1, -1, next_label);
    *skip_btn = newtButton(-1, -1, skip_label);
    *cancel_btn = newtButton(-1, -1, cancel_label);
    // buttonPad takes off the same 12 frame columns whatever the label count, so three labels get
    // no more frame room than two.
    place(grid, 0, *next_btn, buttonPad(width, {next_label, skip_label, cancel_label}), NEWT_ANCHOR_RIGHT);
    place(grid, 1, *skip_btn, 1, NEWT_ANCHOR_RIGHT);
    place(grid, 2, *cancel_btn, 1, NEWT_ANCHOR_RIGHT);
    return grid;
}

newtGrid installButtons3(int width, newtComponent* lbt, const char* lbt_txt, newtComponent* rbt, const char* rbt_txt) {
    return twoButtons(width, lbt, lbt_txt, rbt, rbt_txt);
}

newtGrid licenseButtons(int width, newtComponent* accept, newtComponent* exit) {
    // scrAgreement uses this row for its normal mode and cepButtons for AGRT_CEP.
    return twoButtons(width, accept, _(" Accept "), exit, _(" Decline "));
}

newtGrid cepButtons(int width, newtComponent* accept, newtComponent* exit) {
    return twoButtons(width, accept, _(" Agree "), exit, _(" Disagree "));
}

// Exit always comes first. In plain mode both outputs and the result are null. Without
// show_reboot, *reboot is null and only Exit is placed.
newtGrid finishButtons(int width, newtComponent* reboot, newtComponent* exit, int show_reboot) {
    if (!innewt) {
        // No dialog in plain mode; leave the caller nothing to compare against.
        *reboot = nullptr;
        *exit = nullptr;
        return nullptr;
    }
    const char* exit_label = _(" Exit ");
    if (!show_reboot) {
        *reboot = nullptr;
        newtGrid grid = newtCreateGrid(1, 1);
        *exit = newtButton(-1, -1, exit_label);
        place(grid, 0, *exit, buttonPad(width, {exit_label}), NEWT_ANCHOR_RIGHT);
        return grid;
    }
    const char* reboot_label = _("Reboot");
    newtGrid grid = newtCreateGrid(2, 1);
    *exit = newtButton(-1, -1, exit_label);
    *reboot = newtButton(-1, -1, reboot_label);
    place(grid, 0, *exit, buttonPad(width, {exit_label, reboot_label}), NEWT_ANCHOR_RIGHT);
    // Reboot gets a left pad of 0, so it sits right against Exit, unlike the one-column gap used
    // in the other rows.
    place(grid, 1, *reboot, 0, NEWT_ANCHOR_RIGHT);
    return grid;
}

// The arguments after b1comp are further label and component-pointer pairs, ended by a null label.
newtGrid newtCompactButtonBar(const char* button1, newtComponent* b1comp, ...) {
    va_list args;
    va_start(args, b1comp);
    newtGrid grid = newtCompactButtonBarv(button1, b1comp, args);
    va_end(args);
    return grid;
}

newtGrid newtCompactButtonBarv(const char* button1, newtComponent* b1comp, va_list args) {
    struct buttonInfo {
        const char* name;
        newtComponent* compPtr;
    };
    // Room for 50 buttons up front; a longer list still gets every button it
    // asked for, so no caller is left with an unset component pointer.
    std::vector<buttonInfo> buttons;
    buttons.reserve(50);
    buttons.push_back({button1, b1comp});
    // The label is read first and, only when it is non-null, its component pointer, so the null
    // label is the list's only terminator.
    while (const char* name = va_arg(args, const char*))
        buttons.push_back({name, va_arg(args, newtComponent*)});

    // There is one column per button, and each compact button gets a left pad of 1 and no anchor.
    newtGrid grid = newtCreateGrid(static_cast<int>(buttons.size()), 1);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        *buttons[i].compPtr = newtCompactButton(-1, -1, buttons[i].name);
        newtGridSetField(grid, static_cast<int>(i), 0, NEWT_GRID_COMPONENT, *buttons[i].compPtr, 1, 0, 0, 0, 0, 0);
    }
    return grid;
}
