// Questions and list screens. Questions answer 1 to go on and 0 when
// cancelled; lists answer the chosen entry's id or -1.
#include "screens/questions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "exec/text.h"
#include "common/state.h"
#include "screens/buttons.h"
#include "screens/screen.h"

namespace {

int countEntries(const list_s* list) {
    int n = 0;
    while (list && list[n].name)
        ++n;
    return n;
}

// The name shown as current for index def, or null when def is no entry.
const char* entryName(const list_s* list, int count, int def) {
    return def >= 0 && def < count ? list[def].name : nullptr;
}

bool sameName(const char* name, const char* current) {
    return current && std::strcmp(name, current) == 0;
}

// The text, the list part and the button row under one another.
newtGrid listLayout(newtComponent text, newtGrid list, newtGrid buttons) {
    newtGrid grid = newtCreateGrid(1, 3);
    newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, text, 0, 0, 0, 0, 0, 0);
    newtGridSetField(grid, 0, 1, NEWT_GRID_SUBGRID, list, 0, 0, 0, 0, 0, 0);
    newtGridSetField(grid, 0, 2, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, -1, 0, NEWT_GRID_FLAG_GROWX);
    return grid;
}

// The buttons of a row, as parts of the form in order. Made before the call:
// the order in which arguments are taken is not fixed.
newtGrid partsOf(FormWindow& w, newtGrid row, std::initializer_list<newtComponent> buttons) {
    for (newtComponent b : buttons)
        w.part(b);
    return row;
}

// A sub-form of the given height for the list, with a scroll bar when the
// list is longer than that.
newtComponent listSubform(int count, int height, int colour, newtComponent* scrollbar) {
    *scrollbar = count > height ? newtVerticalScrollbar(-1, -1, height, 9, 14) : nullptr;
    newtComponent sub = newtForm(*scrollbar, nullptr, 0);
    if (colour >= 0)
        newtFormSetBackground(sub, colour);
    newtFormSetHeight(sub, height);
    return sub;
}

// The filled sub-form, widened to width + 10 columns (when width is set), and
// to its right the scroll bar or two blank columns. newt recomputes a form's
// width from its components and moves an empty form to (-1, -1) when drawn,
// so the width and the spacer are grid pads rather than form sizes.
newtGrid besideScrollbar(newtComponent sub, newtComponent scrollbar, int width) {
    newtFormSetSize(sub);
    int w = 0;
    int h = 0;
    newtComponentGetSize(sub, &w, &h);
    const int padRight = width != 0 && width + 10 > w ? width + 10 - w : 0;
    newtGrid grid = newtCreateGrid(2, 1);
    newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, sub, 0, 0, padRight, 0, NEWT_ANCHOR_LEFT, 0);
    if (scrollbar)
        newtGridSetField(grid, 1, 0, NEWT_GRID_COMPONENT, scrollbar, 0, 0, 0, 0, 0, 0);
    else
        newtGridSetField(grid, 1, 0, NEWT_GRID_EMPTY, nullptr, 2, 0, 0, 0, 0, 0);
    return grid;
}

// listBoxGrid, also handing back the sub-form that holds the list box: the
// form it goes in gives the list the focus through it.
newtGrid listBoxGridIn(newtComponent* pListBox, int height, int width, list_s* list, const char* current,
                       newtComponent* sub) {
    const int count = countEntries(list);
    newtComponent scrollbar = nullptr;
    *sub = listSubform(count, height, -1, &scrollbar);
    for (int i = 0; i < count; ++i) {
        newtListboxAppendEntry(*pListBox, list[i].name, reinterpret_cast<const void*>(static_cast<intptr_t>(list[i].id)));
        if (sameName(list[i].name, current))
            newtListboxSetCurrent(*pListBox, i);
    }
    newtFormAddComponent(*sub, *pListBox);
    return besideScrollbar(*sub, scrollbar, width);
}

// Runs a question until it ends other than by the part `cancel`, or the user
// confirms the cancellation. With confirm off, `cancel` answers at once.
int askUntilDecided(FormWindow& question, int cancel, bool confirm) {
    for (;;) {
        if (question.run() != cancel)
            return 1;
        if (!confirm || Cancel(0))
            return 0;
    }
}

// The parts of a question: its buttons, left to right.
enum { FIRST_BUTTON = 0, SECOND_BUTTON = 1, THIRD_BUTTON = 2 };

// The name of the entry whose id is key, or null.
const char* nameOfId(const list_s* list, int count, intptr_t key) {
    for (int i = 0; i < count; ++i)
        if (list[i].id == key)
            return list[i].name;
    return nullptr;
}

}  // namespace

FormWindow::Layout scrChoiseForm(const char* text, const ButtonRow& buttons) {
    std::string text_copy = cut(text ? text : "");
    return [text_copy, buttons](FormWindow& w) {
        newtGrid btns = buttons(w);
        // Below the text: the button row's top margin and its four rows, less
        // the one row of its bottom margin.
        newtComponent box = reflowedBox(text_copy.c_str(), fitWidth(width) - 2, dialogTextRows(4), 0, 0);
        newtGrid grid = newtCreateGrid(1, 2);
        newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, box, 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(grid, 0, 1, NEWT_GRID_SUBGRID, btns, 0, 1, 0, -1, 0, NEWT_GRID_FLAG_GROWX);
        return grid;
    };
}

int scrChoise(const char* title, const char* text, int def_btn, int print_in_newt) {
    if (!innewt) {
        if (print_in_newt)
            std::printf("%s\n", text);
        return 1;
    }
    const ButtonRow row = [](FormWindow& w) {
        newtComponent next = nullptr;
        newtComponent cancel = nullptr;
        newtGrid grid = installButtons(fitWidth(width), &next, &cancel);
        return partsOf(w, grid, {next, cancel});
    };
    FormWindow question(cut(title ? title : ""), scrChoiseForm(text, row), def_btn == 1 ? FIRST_BUTTON : SECOND_BUTTON);
    return askUntilDecided(question, SECOND_BUTTON, def_btn == 1);
}

int scrChoiseRetry(const char* title, const char* text, int def_btn) {
    if (!innewt)
        return 1;
    const ButtonRow row = [](FormWindow& w) {
        newtComponent retry = nullptr;
        newtComponent cancel = nullptr;
        newtGrid grid = installButtonsWithTxt(fitWidth(width), &retry, &cancel, _("Retry"), _("Cancel"));
        return partsOf(w, grid, {retry, cancel});
    };
    FormWindow question(cut(title ? title : ""), scrChoiseForm(text, row), FIRST_BUTTON);
    return askUntilDecided(question, SECOND_BUTTON, def_btn == 1);
}

int scrChoiseNextSkipCancel(const char* title, const char* text, int) {
    if (!innewt)
        return 1;
    const ButtonRow row = [](FormWindow& w) {
        newtComponent next = nullptr;
        newtComponent skip = nullptr;
        newtComponent cancel = nullptr;
        // Three buttons make a row five columns wider than the width it is
        // built for.
        newtGrid grid = installButtonsNextSkipCancel(std::min(width, dialogContentCols() - 5), &next, &skip, &cancel,
                                                     _("Next"), _("Skip"), _("Cancel"));
        return partsOf(w, grid, {next, skip, cancel});
    };
    FormWindow question(cut(title ? title : ""), scrChoiseForm(text, row), FIRST_BUTTON);
    const int answer = question.run();
    if (answer == THIRD_BUTTON)
        return 0;
    return answer == SECOND_BUTTON ? 1 : 2;
}

newtGrid listBoxGrid(newtComponent* pListBox, int height, int width, list_s* list, const char* current) {
    newtComponent sub = nullptr;
    return listBoxGridIn(pListBox, height, width, list, current, &sub);
}

newtGrid listGrid(newtComponent* pListBox, int height, int width, list_s* list, const char* current) {
    const int count = countEntries(list);
    newtComponent scrollbar = nullptr;
    newtComponent sub = listSubform(count, height, 9, &scrollbar);
    for (int j = 0; j < count; ++j) {
        pListBox[j] = newtRadiobutton(0, j, list[j].name, sameName(list[j].name, current) ? 1 : 0,
                                      j > 0 ? pListBox[j - 1] : nullptr);
        newtFormAddComponent(sub, pListBox[j]);
    }
    return besideScrollbar(sub, scrollbar, width);
}

int scrSelectAction(const char* title, const char* text, list_s* types, int def) {
    std::string text_copy = cut(text ? text : "");
    const int count = countEntries(types);
    if (!innewt)
        return 1;
    // The entry shown as current, kept across layouts.
    const char* current = entryName(types, count, def);
    newtComponent listbox = nullptr;
    auto layout = [&](FormWindow& w) {
        const int dialogWidth = fitWidth(width);
        // Text and list share the rows above the buttons. On a short screen
        // the list first gives up its blank last row, then the text scrolls in
        // what the entries leave.
        const int room = dialogTextRows(4);
        const int textRows = reflowedRows(text_copy.c_str(), dialogWidth - 2, 0);
        const int listRows = std::max(std::clamp(room - textRows, std::min(count, room - 1), count + 1), 1);
        newtComponent box = reflowedBox(text_copy.c_str(), dialogWidth - 2, std::max(room - listRows, 1), 0, 0);
        listbox = newtListbox(0, 0, 2, NEWT_FLAG_RETURNEXIT);
        // The list's 30 columns and its margin, as far as the window allows.
        const int listWidth = std::min(30, dialogContentCols() - 12);
        newtComponent listPart = nullptr;
        newtGrid list = listBoxGridIn(&listbox, listRows, listWidth, types, current, &listPart);
        // The list starts with the focus, also when the text above it
        // scrolls and so could take it.
        w.part(listPart);
        newtComponent next = nullptr;
        newtComponent cancel = nullptr;
        newtGrid buttons = installButtons(dialogWidth, &next, &cancel);
        partsOf(w, buttons, {next, cancel});
        return listLayout(box, list, buttons);
    };
    // Parts: the list, Next, Cancel.
    FormWindow screen(cut(title ? title : ""), layout, FIRST_BUTTON);
    screen.keep = [&] { current = nameOfId(types, count, reinterpret_cast<intptr_t>(newtListboxGetCurrent(listbox))); };
    while (screen.run() == THIRD_BUTTON) {
        if (Cancel(0))
            return -1;
    }
    return static_cast<int>(reinterpret_cast<intptr_t>(newtListboxGetCurrent(listbox)));
}

int scrSelectComponents(const char* title, const char* text, list_s* types, int def) {
    const int count = countEntries(types);
    int result = def;
    if (!innewt)
        return 1;
    std::vector<newtComponent> radios(static_cast<std::size_t>(count) + 1, nullptr);
    // The entry selected, kept across layouts.
    const char* selected = entryName(types, count, def);
    auto layout = [&](FormWindow& w) {
        newtComponent label = newtLabel(1, 1, text);
        newtGrid list = listGrid(radios.data(), count + 1, 30, types, selected);
        for (int j = 0; j < count; ++j)
            w.part(radios[static_cast<std::size_t>(j)]);
        newtComponent next = nullptr;
        newtComponent cancel = nullptr;
        newtGrid buttons = installButtons(width, &next, &cancel);
        partsOf(w, buttons, {next, cancel});
        return listLayout(label, list, buttons);
    };
    // Parts: the radio buttons, Next, Cancel.
    FormWindow screen(cut(title ? title : ""), layout, count);
    auto chosenIndex = [&] {
        const newtComponent chosen = count > 0 ? newtRadioGetCurrent(radios[0]) : nullptr;
        for (int j = 0; j < count; ++j)
            if (radios[static_cast<std::size_t>(j)] == chosen)
                return j;
        return -1;
    };
    screen.keep = [&] {
        const int j = chosenIndex();
        if (j >= 0)
            selected = types[j].name;
    };
    if (screen.run() == count + 1)
        return -1;
    const int j = chosenIndex();
    if (j >= 0)
        result = types[j].id;
    return result;
}

int srcSelectInstType(const char* title) {
    list_s types[] = {
        {_("Express installation (use default settings)"), 1},
        {_("Advanced installation"), 0},
        {nullptr, 0},
    };
    return scrSelectComponents(title, _("Please select the installation type: "), types, 0);
}

int scrChoiceCd() {
    // No medium to ask about without a screen: finish.
    if (!innewt)
        return 2;
    bool finishChosen = true;
    newtComponent finish = nullptr;
    auto layout = [&](FormWindow& w) {
        finish = newtRadiobutton(1, 1, _("Finish installation of additional templates  "), finishChosen, nullptr);
        newtComponent more =
            newtRadiobutton(1, 2, _("Install additional templates from optional CD"), !finishChosen, finish);
        newtComponent next = newtButton(0, 0, _(" Next "));
        w.part(finish);
        w.part(more);
        w.part(next);
        newtGrid grid = newtCreateGrid(1, 3);
        newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, finish, 1, 1, 0, 0, NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(grid, 0, 1, NEWT_GRID_COMPONENT, more, 1, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(grid, 0, 2, NEWT_GRID_COMPONENT, next, 20, 1, 0, -1, NEWT_ANCHOR_LEFT, 0);
        return grid;
    };
    // Parts: the two choices, Next.
    FormWindow screen(_("Install additional templates"), layout, 2);
    screen.keep = [&] { finishChosen = newtRadioGetCurrent(finish) == finish; };
    screen.run();
    return newtRadioGetCurrent(finish) == finish ? 2 : 0;
}
