// The screens that frame a run: the licence agreement and the finish screens.
#include "screens/frames.h"

#include <newt.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "exec/text.h"
#include "exec/text_file.h"
#include "screens/buttons.h"
#include "screens/questions.h"
#include "screens/screen.h"
#include "screens/text_view.h"

namespace {

// Rows of a licence window that are not the text box; the box gets the rest
// of the screen, but never fewer than a few rows to scroll through.
constexpr int LICENSE_FRAME_ROWS = 14;
constexpr int LICENSE_MIN_ROWS = 3;
// The button row under the box: its top margin and its four rows, less the
// one row of its bottom margin.
constexpr int LICENSE_BUTTON_ROWS = 4;
constexpr int LICENSE_MAX_COLS = 64;
// The box's scroll bar beside the text.
constexpr int SCROLLBAR_COLS = 2;
// The finish screens lay their text out for a width of their own.
constexpr int FINISH_WIDTH = 60;

// Text, an optional check box, and the button row.
newtGrid finishLayout(const std::string& text, newtComponent checkbox, newtGrid buttons) {
    // Under the text: the check box, the button row's top margin and its
    // four rows, less the one row of its bottom margin.
    newtComponent box =
        reflowedBox(text.c_str(), fitWidth(FINISH_WIDTH) - 2, dialogTextRows(checkbox ? 5 : 4), 0, 0);
    const int rows = checkbox ? 3 : 2;
    newtGrid grid = newtCreateGrid(1, rows);
    newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, box, 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
    if (checkbox)
        newtGridSetField(grid, 0, 1, NEWT_GRID_COMPONENT, checkbox, 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
    newtGridSetField(grid, 0, rows - 1, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, -1, 0, NEWT_GRID_FLAG_GROWX);
    return grid;
}

std::string removeTitle() {
    return bfmt(TEXT_BUF, _("%s Installation Completed"), PRODUCT_NAME);
}

std::string removeMessage() {
    return bfmt(TEXT_BUF, _("Congratulations!\n\nYou have successfully removed %s.\n\n"), PRODUCT_FULL_NAME);
}

}  // namespace

int scrAgreement(const char* title, int def_butt, const char* filename, AGRT_MODE mode) {
    if (!innewt)
        return 1;
    TextView licence(read_text_file(filename, LICENSE_MAX));
    auto layout = [&](FormWindow& w) {
        newtComponent accept = nullptr;
        newtComponent decline = nullptr;
        newtGrid buttons = mode == AGRT_CEP ? cepButtons(fitWidth(width), &accept, &decline)
                                            : licenseButtons(fitWidth(width), &accept, &decline);
        int cols = 0;
        int rows = 0;
        newtGetScreenSize(&cols, &rows);
        const int box_cols = std::min(dialogContentCols() - SCROLLBAR_COLS, LICENSE_MAX_COLS);
        // On a very small screen the box gives up rows rather than push the
        // window's title and buttons off the screen.
        const int box_rows =
            std::max(rows - LICENSE_FRAME_ROWS, std::min(dialogTextRows(LICENSE_BUTTON_ROWS), LICENSE_MIN_ROWS));
        newtComponent box = w.part(licence.make(box_cols, box_rows));
        w.part(accept);
        w.part(decline);
        newtGrid grid = newtCreateGrid(1, 2);
        newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, box, 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(grid, 0, 1, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, -1, 0, NEWT_GRID_FLAG_GROWX);
        return grid;
    };
    // Parts: the text, the accept button, the decline button.
    enum { TEXT, ACCEPT, DECLINE };
    FormWindow screen(title ? title : "", layout, def_butt == 1 ? ACCEPT : DECLINE);
    // The text scrolls by the arrow and page keys while it has the focus;
    // elsewhere they move the focus as the form would.
    screen.keys = TextView::keys();
    screen.onKey = [&](int key) {
        const int at = screen.current();
        if (at == TEXT) {
            licence.scroll(key);
            return;
        }
        const int last = static_cast<int>(screen.parts.size()) - 1;
        if (key == NEWT_KEY_UP)
            screen.setFocus(std::max(at - 1, 0));
        else if (key == NEWT_KEY_DOWN)
            screen.setFocus(std::min(at + 1, last));
        else
            screen.setFocus(key == NEWT_KEY_PGUP ? 0 : last);
    };
    // Only the decline button declines; Escape and F12 leave accepting.
    return screen.run() == DECLINE ? 0 : 1;
}

namespace {

// The check box of the removal's finish screen: its label, and where its
// start state comes from and its final state goes.
struct FinishCheckBox {
    const std::string& label;
    int* select;
};

// Builds, runs and tears down the finish dialog; 1 when Reboot ended it.
int runFinished(const std::string& caption, const std::string& text, FinishCheckBox* checkBox, int show_reboot,
                int reboot_is_default) {
    newtComponent checkbox = nullptr;
    bool withReboot = false;
    auto layout = [&](FormWindow& w) {
        newtComponent reboot = nullptr;
        newtComponent exit = nullptr;
        newtGrid buttons = finishButtons(fitWidth(FINISH_WIDTH), &reboot, &exit, show_reboot);
        withReboot = reboot != nullptr;
        checkbox = checkBox ? newtCheckbox(-1, -1, checkBox->label.c_str(), *checkBox->select ? '*' : ' ', nullptr,
                                           nullptr)
                            : nullptr;
        w.part(exit);
        w.part(reboot);
        w.part(checkbox);
        return finishLayout(text, checkbox, buttons);
    };
    // Parts: Exit, Reboot (none when not shown), the check box (when there is one).
    enum { EXIT, REBOOT };
    FormWindow screen(caption, layout, show_reboot && reboot_is_default ? REBOOT : EXIT);
    // Read before the form, and the check box with it, is destroyed.
    auto readCheckBox = [&] {
        if (checkBox && checkbox)
            *checkBox->select = newtCheckboxGetValue(checkbox) == '*' ? 1 : 0;
    };
    screen.keep = readCheckBox;
    const int answer = screen.run();
    readCheckBox();
    return withReboot && answer == REBOOT ? 1 : 0;
}

}  // namespace

int scrFinished(const char* title, const char* finaltext, int show_reboot, int reboot_is_default) {
    const std::string text = cut(finaltext ? finaltext : "");
    const std::string caption = cut(title ? title : "");
    if (!innewt) {
        std::printf("%s\n", text.c_str());
        return 0;
    }
    return runFinished(caption, text, nullptr, show_reboot, reboot_is_default);
}

int show_remove_finish_screen(int* checkbox_select, int show_reboot, int reboot_is_default) {
    const std::string title = removeTitle();
    const std::string message = removeMessage();
    return scrFinishedWithCheckBox(title.c_str(), message.c_str(), _("Remove the agent's settings as well"),
                                   checkbox_select, show_reboot, reboot_is_default);
}

int scrFinishedWithCheckBox(const char* title, const char* final_text, const char* checkbox_text,
                            int* checkbox_select, int show_reboot, int reboot_is_default) {
    const std::string text = cut(final_text ? final_text : "");
    const std::string caption = cut(title ? title : "");
    const std::string label = cut(checkbox_text ? checkbox_text : "");
    FinishCheckBox checkBox{label, checkbox_select};
    if (!innewt) {
        std::printf("%s\n", text.c_str());
        return 0;
    }
    return runFinished(caption, text, &checkBox, show_reboot, reboot_is_default);
}
