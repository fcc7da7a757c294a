/*
 * Dialogs that ask for proxy credentials, report a dependency conflict or missing packages, and
 * show a file's text. Each one first checks innewt, and without newt it prints its text or returns
 * a fixed answer instead. The windows that are built hand a layout lambda to FormWindow, which
 * collects parts in the order w.part is called, so the enums below match that order and run() is
 * compared against them. A keep callback copies entry contents out before the form is rebuilt, and
 * the layout reads them back in, so typed text survives a new layout. A file's text is read by
 * readTrimmedLines, its doubled newlines are joined, and it is shown in a reflowed box.
 */
#include "screens/input.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/probes.h"
#include "exec/text.h"
#include "common/state.h"
#include "screens/buttons.h"
#include "screens/screen.h"

namespace {

// A row of a label and an entry; the margin lines the entries up.
newtGrid labelledEntry(const char* label, newtComponent entry, int margin) {
    // Column 0 holds the label, anchored left, and column 1 holds the entry, anchored right after
    // the caller's left margin.
    newtGrid row = newtCreateGrid(2, 1);
    newtGridSetField(row, 0, 0, NEWT_GRID_COMPONENT, newtLabel(-1, -1, label), 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
    newtGridSetField(row, 1, 0, NEWT_GRID_COMPONENT, entry, margin, 0, 0, 0, NEWT_ANCHOR_RIGHT, 0);
    return row;
}

}  // namespace

// Returns -1 on Cancel and in plain mode, and 0 otherwise; with a null ret the result is the only
// answer.
int getProxyUserPassInput(const char* title, auth_pair* ret) {
    // Nobody can type credentials in an unattended run: as if cancelled.
    if (!innewt)
        return -1;
    // What was typed, and where the cursor stood, kept across layouts.
    struct Typed {
        std::string text;
        int cursor = 0;
    } typed[2];
    newtComponent entries[2] = {nullptr, nullptr};
    auto layout = [&](FormWindow& w) {
        const int entryFlags = NEWT_FLAG_SCROLL | NEWT_FLAG_RETURNEXIT;
        for (int i = 0; i < 2; ++i) {
            // The password is shown as stars, as the plain face reads it without echo.
            const int flags = i == 1 ? entryFlags | NEWT_FLAG_PASSWORD : entryFlags;
            // The entries are 20 columns wide and scroll. With NEWT_FLAG_RETURNEXIT, Enter in an
            // entry ends the form with that entry's part, which is not CANCEL, so it counts as OK.
            entries[i] = newtEntry(-1, -1, typed[i].text.c_str(), 20, nullptr, flags);
            newtEntrySetCursorPosition(entries[i], typed[i].cursor);
        }
        newtComponent ok = nullptr;
        newtComponent cancel = nullptr;
        // The width is fixed at 50, so the pad is 50 - 12 - 2 - 6 = 30 when "OK" and "Cancel" stay
        // untranslated.
        newtGrid buttons = installButtonsWithTxt(50, &ok, &cancel, _("OK"), _("Cancel"));
        w.part(entries[0]);
        w.part(entries[1]);
        w.part(ok);
        w.part(cancel);

        newtGrid grid = newtCreateGrid(1, 4);
        newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT,
                         newtLabel(-1, -1, _("Your proxy server requires authentication.")), 0, 0, 0, 0, 0, 0);
        // "User Name:" is 10 columns and "Password:" is 9, so margins 2 and 3 start both entries
        // 12 columns in.
        newtGridSetField(grid, 0, 1, NEWT_GRID_SUBGRID, labelledEntry(_("User Name:"), entries[0], 2), 0, 0, 0, 0,
                         NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(grid, 0, 2, NEWT_GRID_SUBGRID, labelledEntry(_("Password:"), entries[1], 3), 0, 0, 0, 0,
                         NEWT_ANCHOR_LEFT, 0);
        newtGridSetField(grid, 0, 3, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, -1, 0, NEWT_GRID_FLAG_GROWX);
        return grid;
    };
    // Parts: the two entries, OK, Cancel.
    enum { NAME, PASSWORD, OK, CANCEL };
    FormWindow dialog(title ? title : "", layout, NAME);
    dialog.keep = [&] {
        for (int i = 0; i < 2; ++i) {
            typed[i].text = newtEntryGetValue(entries[i]);
            typed[i].cursor = newtEntryGetCursorPosition(entries[i]);
        }
    };
    // The entries are read after run() while dialog is still in scope, so their form still exists.
    if (dialog.run() == CANCEL)
        return -1;
    if (ret) {
        // copy_cut is given each field's size, so a long entry is cut to fit ret's arrays.
        copy_cut(ret->userName, sizeof ret->userName, newtEntryGetValue(entries[0]));
        copy_cut(ret->userPassword, sizeof ret->userPassword, newtEntryGetValue(entries[1]));
    }
    return 0;
}

int WrongProxyCredentialsMessage() {
    // Unattended: go on without the download.
    if (!innewt)
        return 1;
    const int chosen = baseDialog(_("Warning"),
                                  _("You entered an invalid name or password.\nDo you want to proceed without "
                                    "downloading a more recent version?\n\nTo download a more recent version, "
                                    "click No and check the name and password you entered."),
                                  nullptr, nullptr, _(" Yes "), _(" No "), 1);
    // A baseDialog result of 1 gives 0; any other result gives 1, the same answer plain mode
    // returns.
    return chosen == 1 ? 0 : 1;
}

// Printable ASCII (32 to 126) typed with the cursor at 0 to 30 is stored at data[cursor] and shown
// as '*'. Other keys, or a cursor past 30, pass through unchanged. No terminator is written into
// data.
int passwdfilter(newtComponent, void* data, int ch, int cursor) {
    if (cursor >= 0 && cursor <= 30 && ch >= 32 && ch <= 126) {
        static_cast<char*>(data)[cursor] = static_cast<char>(ch);
        return '*';
    }
    return ch;
}

char* read_stdin(const char* mess) {
    if (mess)
        std::fputs(mess, stdout);
    std::fflush(stdout);
    char buf[TEXT_BUF];
    // fgets is given TEXT_BUF - 1, so at most TEXT_BUF - 2 characters are read, and the rest of a
    // longer line waits for the next read.
    if (!std::fgets(buf, TEXT_BUF - 1, stdin))
        return nullptr;
    // strcspn finds the first newline, or the terminator when the last line has none, so both
    // cases end up with no line end.
    buf[std::strcspn(buf, "\n")] = '\0';
    // The copy is heap memory, and the caller frees it.
    return strdup(buf);
}

void joinDoubledNewlines(char* text) {
    if (!text)
        return;
    // p[1] is read before p moves on, and at worst it is the terminator, so the scan never passes
    // the string's end.
    for (char* p = text; *p; ++p)
        if (p[0] == '\n' && p[1] == '\n')
            *p = ' ';
}

namespace {

// The text box of a file's lines: 60 columns give or take 5, at most 6 rows
// that scroll.
newtComponent fileTextBox(const std::string& text) {
    return reflowedBox(text.c_str(), 60, 6);
}

// The file's lines as layoutTextFromFile shows them; null when unreadable.
bool fileText(FILE* file, std::string* out) {
    // readTrimmedLines hands back heap memory; it is copied into out and freed here, so callers
    // only handle the std::string.
    char* text = readTrimmedLines(file);
    if (!text)
        return false;
    joinDoubledNewlines(text);
    *out = text;
    std::free(text);
    return true;
}

}  // namespace

// Returns null both when the file cannot be read and in plain mode, where the text is printed to
// stdout instead.
newtComponent layoutTextFromFile(FILE* file) {
    std::string text;
    if (!fileText(file, &text))
        return nullptr;
    if (!innewt) {
        std::fputs(text.c_str(), stdout);
        return nullptr;
    }
    return fileTextBox(text);
}

// Returns 1 only for Abort, which is also the default, and 0 for Skip, Try again and plain mode.
// Try again sets *retry to 1, and nothing here ever resets it to 0.
int depDialog(FILE* file, int* retry) {
    std::string text;
    const bool readable = fileText(file, &text);
    if (!innewt) {
        if (readable)
            std::fputs(text.c_str(), stdout);
        return 0;
    }
    auto layout = [&](FormWindow& w) {
        newtComponent explanation =
            reflowedBox(_("Installing Corvane Virozevovo on your system will cause dependency conflicts listed "
                            "below. This happens when installing Corvane Virozevovo on unsupported Linux "
                            "distribution."),
                        60, 0);
        newtComponent skip = nullptr;
        newtComponent tryAgain = nullptr;
        newtComponent abort = nullptr;
        // newtButtonBar takes char* labels and a null-terminated list of label and
        // component-pointer pairs.
        newtGrid buttons = newtButtonBar(const_cast<char*>(_("Skip  ")), &skip, const_cast<char*>(_("Try again")),
                                         &tryAgain, const_cast<char*>(_("Abort")), &abort, nullptr);
        w.part(skip);
        w.part(tryAgain);
        w.part(abort);
        newtGrid grid = newtCreateGrid(1, 3);
        newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, explanation, 0, 0, 0, 0, NEWT_ANCHOR_LEFT, 0);
        // When the file cannot be read, row 1 is left empty, and only the explanation and the
        // buttons show.
        if (readable)
            newtGridSetField(grid, 0, 1, NEWT_GRID_COMPONENT, fileTextBox(text), 0, 1, 0, 0, 0, 0);
        newtGridSetField(grid, 0, 2, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, 0, 0, NEWT_GRID_FLAG_GROWX);
        return grid;
    };
    // Parts: Skip, Try again, Abort.
    enum { SKIP, TRY_AGAIN, ABORT };
    int answer = FormWindow::NONE;
    {
        FormWindow dialog(_("Dependency conflict"), layout, ABORT);
        answer = dialog.run();
    }
    if (answer == TRY_AGAIN && retry)
        *retry = 1;
    return answer == ABORT ? 1 : 0;
}

// lines is a null-terminated array; a null lines pointer counts as zero packages.
void missedPackages(const char** lines) {
    int count = 0;
    while (lines && lines[count])
        ++count;
    if (!innewt) {
        for (int i = 0; i < count; ++i)
            std::fprintf(stderr, "missedPackages[%d]:%s\n", i, lines[i]);
        return;
    }
    auto packageList = [&] {
        // For example, 3 packages give 3 rows and no scrolling, 10 give 6 rows with a scroll bar,
        // and 0 still give one row.
        const int rows = count > 6 ? 6 : (count > 0 ? count : 1);
        newtComponent list = newtListbox(-1, -1, rows, count > 6 ? NEWT_FLAG_SCROLL : 0);
        for (int i = 0; i < count; ++i)
            newtListboxAppendEntry(list, lines[i], reinterpret_cast<void*>(static_cast<std::intptr_t>(i)));
        return list;
    };
    baseDialog(_("Error"),
               _("The packages listed below are required for Corvane Virozevovo installation but are omitted "
                 "from your installation media. Please ensure that you have received your installation packages "
                 "from Corvane and restart installation."),
               nullptr, packageList, _("Exit"), nullptr, 0);
}
