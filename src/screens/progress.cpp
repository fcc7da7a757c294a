/*
 * Shows install progress in newt windows, or prints titles and text when innewt is false. There
 * are three kinds of window: one preparation scale kept in prep, a stack of status windows, and a
 * list of package windows found by the progWinData pointer their callers hold. Each kind keeps
 * what it shows apart from its components and hands draw and erase callbacks through a ShownWindow
 * to showWindow, hideWindow and followTerminalSize, so a window can be drawn again from its stored
 * state. showProgress turns numbered events into calls on the preparation and package windows.
 * progress_func runs on its own thread and flashes a spinner status window until is_running is
 * cleared.
 */
#include "screens/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/interrupt.h"
#include "exec/columns.h"
#include "exec/command.h"
#include "exec/text.h"
#include "common/state.h"
#include "screens/screen.h"

namespace {

// The preparation window; at most one at a time, main thread only.
newtComponent prepScale = nullptr;
// prepForm and prepScale are null whenever the window is not drawn, so prepUpdate stores the
// amount without touching a scale.
newtComponent prepForm = nullptr;
// What it shows, for each layout.
struct Preparation {
    ShownWindow shown;
    std::string title;
    // full is the scale's end value and amount the last position set; both survive a redraw.
    long long full = 0;
    long long amount = 0;
    // open stays true from prepStart to prepStop, even while the window is erased for a relayout.
    bool open = false;
} prep;

// Status windows, topmost last; each stays until winStatusStop.
struct Status {
    ShownWindow shown;
    int width = 0;
    int height = 0;
    std::string title;
    // A null title gives an untitled window, while an empty title gives a titled window with no
    // text; titled keeps the two apart.
    bool titled = false;
    std::string text;
};
// Each Status is held by unique_ptr, so its address stays fixed while the vector grows; the draw
// lambda keeps a raw pointer to it.
std::vector<std::unique_ptr<Status>> statuses;

// The package progress windows (of winProgress) and what they show.
struct Packages {
    ShownWindow shown;
    // Heap memory from calloc in winProgress, freed by winProgressStop after the window is hidden.
    progWinData* data;
    std::string title;
    std::string name;
    std::string size;
    std::string summary;
    unsigned long pkgPercent = 0;
    unsigned long totalPercent = 0;
};
std::vector<std::unique_ptr<Packages>> packageWindows;

// "%3lu%%" in a 5-byte buffer: 100 fills it exactly.
void setPercent(newtComponent label, unsigned long percent) {
    char text[5];
    // For example, 7 prints "  7%" and 100 prints "100%", which is four characters plus the
    // terminator in five bytes; values above 100 show as 100.
    std::snprintf(text, sizeof text, "%3lu%%", std::min(percent, 100UL));
    newtLabelSetText(label, text);
}

// (a * 100 + b * c) / transTotalSize(), at most 100. A product too large
// for 64 bits is far beyond 100 per cent anyway.
unsigned long cappedPercent(unsigned long a, unsigned long b, unsigned long c) {
    // For example, a = 3, b = 2, c = 50 gives 300 + 100 = 400, divided by transTotalSize(). With
    // the 1 it returns as shown, any a of 1 or more already reaches the cap of 100.
    unsigned long scaled = 0;
    unsigned long extra = 0;
    unsigned long sum = 0;
    if (__builtin_mul_overflow(a, 100UL, &scaled) || __builtin_mul_overflow(b, c, &extra) ||
        __builtin_add_overflow(scaled, extra, &sum))
        return 100;
    return std::min(sum / static_cast<unsigned long>(transTotalSize()), 100UL);
}

// amount * 100 / max(amount, total): never above 100.
unsigned long packagePercent(unsigned long amount, unsigned long total) {
    // Nothing known about a package of no size yet: show it as not started.
    if (amount == 0)
        return 0;
    // This also covers total 0, which would otherwise be a division by zero.
    if (amount >= total)
        return 100;
    unsigned long scaled = 0;
    // For example, 250 of 1000 gives 25000 / 1000 = 25.
    if (!__builtin_mul_overflow(amount, 100UL, &scaled))
        return scaled / total;
    // This is reached only when amount * 100 overflows. total is then larger than amount, so total
    // / 100 is never 0.
    return amount / (total / 100);
}

const char* orEmpty(const char* s) {
    return s ? s : "";
}

}  // namespace

namespace {

void drawPreparation() {
    const int cols = fitWindowCols(50);
    openCenteredWindow(cols, 3, prep.title.c_str());
    // The scale is two columns narrower than the window, and a negative amount is drawn as 0.
    prepScale = newtScale(1, 1, cols - 2, prep.full);
    prepForm = newtForm(nullptr, nullptr, 0);
    newtFormAddComponent(prepForm, prepScale);
    newtScaleSet(prepScale, static_cast<unsigned long long>(std::max(prep.amount, 0LL)));
    newtDrawForm(prepForm);
}

void erasePreparation() {
    closeFormWindow(prepForm);
    // The pointers are cleared so that prepUpdate sees the window as not drawn.
    prepForm = nullptr;
    prepScale = nullptr;
}

}  // namespace

void prepStart(long long fullValue, const char* title) {
    if (!innewt) {
        if (title)
            std::printf("%s\n", title);
        return;
    }
    // A second start would strand the first window on the screen.
    if (prep.open)
        prepStop();
    prep.title = title ? title : "";
    prep.full = fullValue;
    prep.amount = 0;
    prep.open = true;
    prep.shown.draw = drawPreparation;
    prep.shown.erase = erasePreparation;
    showWindow(prep.shown);
    newtRefresh();
}

void prepUpdate(long long amount) {
    if (!prep.open)
        return;
    // The scale counts unsigned; a negative value would read as full.
    prep.amount = amount;
    followTerminalSize();
    if (!prepScale)
        return;
    newtScaleSet(prepScale, static_cast<unsigned long long>(std::max(amount, 0LL)));
    newtRefresh();
}

void prepStop() {
    // Without a window of its own this would pop somebody else's.
    if (!innewt || !prep.open)
        return;
    hideWindow(prep.shown);
    prep.open = false;
}

void* winSimpleProgress(const char* title) {
    if (!innewt) {
        if (title)
            std::printf("%s\n", title);
        return nullptr;
    }
    // calloc leaves every field zeroed. Only an empty form is drawn, and no window is opened for
    // it.
    auto* data = static_cast<progWinData*>(std::calloc(1, sizeof(progWinData)));
    if (!data)
        fatal_exit(EXIT_FATAL, _("Memory allocation failed"));
    data->form = newtForm(nullptr, nullptr, 0);
    newtDrawForm(data->form);
    newtRefresh();
    return data;
}

void winSimpleProgressStop(void* data) {
    auto* win = static_cast<progWinData*>(data);
    if (!win)
        return;
    newtFormDestroy(win->form);
    std::free(win);
}

void winStatus(int width, int height, const char* title, const char* text, ...) {
    std::string shown;
    va_list ap;
    va_start(ap, text);
    // If vstrfmt throws bad_alloc, the window opens with empty text.
    try {
        shown = vstrfmt(text, ap);
    } catch (const std::bad_alloc&) {
        // The window still opens, so the caller's winStatusStop pops it.
        shown.clear();
    }
    va_end(ap);

    if (!innewt) {
        std::fputs(shown.c_str(), stdout);
        return;
    }
    // Filled member by member: built from a braced list, GCC's optimiser warns
    // that the window's callbacks may be used uninitialised.
    auto status = std::make_unique<Status>();
    Status* st = status.get();
    st->width = width;
    st->height = height;
    st->title = title ? title : "";
    st->titled = title != nullptr;
    st->text = std::move(shown);
    // The window is sized again on each draw, so a smaller terminal gives a narrower box.
    st->shown.draw = [st] {
        const int cols = fitWindowCols(st->width);
        newtCenteredWindow(cols, st->height, st->titled ? st->title.c_str() : nullptr);
        newtComponent box = newtTextbox(1, 1, cols - 2, st->height - 2, NEWT_FLAG_WRAP);
        // Wrapped here, where Japanese text breaks between its characters.
        std::string wrapped;
        // The lines from wrap_text are joined with newlines at the box's inner width, cols - 2.
        for (const std::string& line : wrap_text(st->text, cols - 2))
            wrapped += (wrapped.empty() ? "" : "\n") + line;
        newtTextboxSetText(box, wrapped.c_str());
        newtComponent form = newtForm(nullptr, nullptr, 0);
        newtFormAddComponent(form, box);
        newtDrawForm(form);
        // The form is destroyed right after drawing, so only the window itself stays on screen
        // until erase pops it.
        newtFormDestroy(form);
    };
    st->shown.erase = [] { newtPopWindowNoRefresh(); };
    statuses.push_back(std::move(status));
    showWindow(st->shown);
    newtRefresh();
}

void winStatusStop() {
    if (!innewt) {
        std::fputs(_("Done\n"), stdout);
        return;
    }
    // With no window of its own on the stack, the call pops whatever newt window is on top.
    if (statuses.empty()) {
        newtPopWindow();
        return;
    }
    // The window is hidden before its Status is destroyed, because the erase callback belongs to
    // that Status.
    hideWindow(statuses.back()->shown);
    statuses.pop_back();
}

// Returns a caption row with a percentage label, above a 100-step scale that is width columns
// wide.
newtGrid createScaleBar(const char* text, int width, newtComponent* scale, newtComponent* label) {
    if (!innewt) {
        std::printf("%s\n", text);
        return nullptr;
    }
    const int textWidth = display_width(text);
    newtGrid grid = newtCreateGrid(1, 2);
    newtGrid top = newtCreateGrid(2, 1);
    newtComponent caption = newtTextbox(-1, -1, textWidth, 1, 0);
    newtTextboxSetText(caption, text);
    // The margin puts the percentage at the scale's right end.
    newtGridSetField(top, 0, 0, NEWT_GRID_COMPONENT, caption, 0, 0, std::max(width - textWidth - 4, 0), 0,
                     NEWT_ANCHOR_LEFT, 0);
    *label = newtLabel(-1, -1, _("  0%"));
    newtGridSetField(top, 1, 0, NEWT_GRID_COMPONENT, *label, 0, 0, 0, 0, NEWT_ANCHOR_RIGHT, 0);
    newtGridSetField(grid, 0, 0, NEWT_GRID_SUBGRID, top, 0, 0, 0, 0, 0, 0);
    *scale = newtScale(-1, -1, width, 100);
    newtGridSetField(grid, 0, 1, NEWT_GRID_COMPONENT, *scale, 0, 0, 0, 0, 0, 0);
    return grid;
}

namespace {

// The package window's scales are 60 columns wide, fewer on a narrow screen.
int packageScaleCols() {
    return std::min(60, dialogContentCols());
}

// The summary over the "Summary:" row, as winProgressUpdate draws it.
void drawSummary(const Packages& p) {
    newtComponent form = newtForm(nullptr, nullptr, 0);
    // The box sits at column len + 2, row 3, of the package form, over the summary textbox that
    // drawPackages lays out; the two positions must stay in step.
    newtComponent box = newtTextbox(p.data->len + 2, 3, packageScaleCols() - 2 - p.data->len, 2, NEWT_FLAG_WRAP);
    newtTextboxSetText(box, p.summary.c_str());
    newtFormAddComponent(form, box);
    newtDrawForm(form);
    newtFormDestroy(form);
}

void drawPackages(Packages& p) {
    progWinData* data = p.data;
    const char* rowLabels[3] = {_("Name:"), _("Size:"), _("Summary:")};
    newtGrid grid = newtCreateGrid(1, 4);
    newtGrid rows = newtCreateGrid(2, 3);
    // The new components are written into progWinData, where the update functions find them.
    newtComponent* values[3] = {&data->name, &data->size, &data->summary};
    for (int i = 0; i < 3; ++i) {
        newtGridSetField(rows, 0, i, NEWT_GRID_COMPONENT, newtLabel(-1, -1, rowLabels[i]), 0, 0, 1, 0,
                         NEWT_ANCHOR_LEFT, 0);
        *values[i] = i < 2 ? newtLabel(-1, -1, "")
                           : newtTextbox(-1, -1, packageScaleCols() - 1 - data->len, 2, NEWT_FLAG_WRAP);
        newtGridSetField(rows, 1, i, NEWT_GRID_COMPONENT, *values[i], 0, 0, 0, 0, NEWT_ANCHOR_LEFT,
                         i == 2 ? NEWT_GRID_FLAG_GROWY : 0);
    }
    newtGridSetField(grid, 0, 0, NEWT_GRID_SUBGRID, rows, 0, 0, 0, 0, 0, 0);
    newtGridSetField(grid, 0, 1, NEWT_GRID_SUBGRID,
                     createScaleBar(_("Package progress"), packageScaleCols(), &data->pkgscale, &data->pkgpercent), 0,
                     1, 0, 0, 0, 0);
    newtGridSetField(grid, 0, 2, NEWT_GRID_SUBGRID,
                     createScaleBar(_("Overall progress"), packageScaleCols(), &data->totalscale, &data->totalpercent),
                     0, 1, 0, 0, 0, 0);
    data->form = newtForm(nullptr, nullptr, 0);
    // Components are added to the form recursively, so destroying the form frees them;
    // newtGridFree below frees only the grids.
    newtGridAddComponentsToForm(grid, data->form, 1);
    interrupt_safe_point();
    newtGridWrappedWindow(grid, const_cast<char*>(p.title.c_str()));
    newtGridFree(grid, 1);
    // Values are set again from p after each build, so a relayout shows the last known state.
    newtLabelSetText(data->name, p.name.c_str());
    newtLabelSetText(data->size, p.size.c_str());
    setPercent(data->pkgpercent, p.pkgPercent);
    newtScaleSet(data->pkgscale, p.pkgPercent);
    setPercent(data->totalpercent, p.totalPercent);
    newtScaleSet(data->totalscale, p.totalPercent);
    newtDrawForm(data->form);
    // A non-empty summary is written through drawSummary's box.
    if (!p.summary.empty())
        drawSummary(p);
}

void erasePackages(Packages& p) {
    closeFormWindow(p.data->form);
    p.data->form = nullptr;
}

// A linear search; returns null when data did not come from winProgress or its window has already
// been stopped.
Packages* packagesOf(const progWinData* data) {
    for (auto& p : packageWindows)
        if (p->data == data)
            return p.get();
    return nullptr;
}

}  // namespace

void* winProgress(const char* title) {
    // len becomes the widest translated row label, and drawSummary and drawPackages size the
    // summary box from it.
    const char* rowLabels[3] = {_("Name:"), _("Size:"), _("Summary:")};
    if (!innewt) {
        std::printf("%s\n", orEmpty(title));
        return nullptr;
    }
    auto* data = static_cast<progWinData*>(std::calloc(1, sizeof(progWinData)));
    if (!data)
        fatal_exit(EXIT_FATAL, _("Screwed up"));
    // f lets callers route their events to showProgress.
    data->f = showProgress;
    for (const char* rowLabel : rowLabels)
        data->len = std::max(data->len, display_width(rowLabel));

    // The window stays until winProgressStop.
    auto window = std::make_unique<Packages>();
    Packages* p = window.get();
    p->data = data;
    p->title = orEmpty(title);
    p->shown.draw = [p] { drawPackages(*p); };
    p->shown.erase = [p] { erasePackages(*p); };
    packageWindows.push_back(std::move(window));
    showWindow(p->shown);
    newtRefresh();
    return data;
}

void winProgressUpdate(void* data, int len, const char* name, const char* size, const char* summary) {
    if (!innewt) {
        std::printf("%s\n", orEmpty(name));
        return;
    }
    auto* win = static_cast<progWinData*>(data);
    Packages* p = packagesOf(win);
    if (!win || !p)
        return;
    // Each new package marks the one before it as done. For example, len 100 then len 50 gives
    // curSize 0 and oldSize 100, then curSize 100 and oldSize 50.
    win->curSize += win->oldSize;
    win->oldSize = static_cast<unsigned long>(len);
    p->pkgPercent = 0;
    p->totalPercent = cappedPercent(win->curSize, 0, 0);
    p->name = orEmpty(name);
    p->size = orEmpty(size);
    p->summary = orEmpty(summary);
    followTerminalSize();
    // While the window is not drawn, the state is only stored for the next draw.
    if (!p->shown.drawn)
        return;
    newtScaleSet(win->pkgscale, 0);
    setPercent(win->pkgpercent, 0);
    setPercent(win->totalpercent, p->totalPercent);
    newtScaleSet(win->totalscale, p->totalPercent);
    newtLabelSetText(win->name, p->name.c_str());
    newtLabelSetText(win->size, p->size.c_str());
    // Drawn over the "Summary:" row; the window's own box stays as it is.
    drawSummary(*p);
    newtRefresh();
}

void winProgressUpdatePkg(void* data, const unsigned long amount, const unsigned long total) {
    auto* win = static_cast<progWinData*>(data);
    Packages* p = packagesOf(win);
    if (!innewt || !win || !p)
        return;
    p->pkgPercent = packagePercent(amount, total);
    // The overall figure is the sizes of finished packages plus the current package's size times
    // its percentage, for example curSize 100, oldSize 50 and 40% giving 10000 + 2000 before
    // division.
    p->totalPercent = cappedPercent(win->curSize, win->oldSize, p->pkgPercent);
    followTerminalSize();
    if (!p->shown.drawn)
        return;
    setPercent(win->pkgpercent, p->pkgPercent);
    newtScaleSet(win->pkgscale, p->pkgPercent);
    setPercent(win->totalpercent, p->totalPercent);
    newtScaleSet(win->totalscale, p->totalPercent);
    newtRefresh();
}

void winProgressStop(void* data) {
    auto* win = static_cast<progWinData*>(data);
    Packages* p = packagesOf(win);
    if (!innewt || !win || !p)
        return;
    hideWindow(p->shown);
    // p came from packagesOf, so find_if always finds it; erasing the entry destroys the Packages
    // after its erase callback has run.
    packageWindows.erase(std::find_if(packageWindows.begin(), packageWindows.end(),
                                      [p](const std::unique_ptr<Packages>& w) { return w.get() == p; }));
    // data is freed last, after the erase callback has closed its form.
    std::free(win);
}

void showProgress(int type, void* data, const unsigned long amount, const unsigned long total, int len,
                  const char* name, const char* size, const char* summary) {
    // Type 1 opens the preparation scale with total as its end, 2 closes it, 3 moves it, 4 starts
    // a package and 5 moves a package's progress; any other type is ignored.
    switch (type) {
    case 1:
        prepStart(static_cast<long long>(total), _("Preparing to install"));
        break;
    case 2:
        prepStop();
        break;
    case 3:
        prepUpdate(static_cast<long long>(amount));
        break;
    case 4:
        winProgressUpdate(data, len, name, size, summary);
        break;
    case 5:
        winProgressUpdatePkg(data, amount, total);
        break;
    default:
        break;
    }
}

long long transTotalSize() {
    // This is cappedPercent's divisor; as shown it is 1, never 0.
    return 1;
}

void* progress_func(void* arg) {
    auto* shared = static_cast<progress_func_arg*>(arg);
    if (!innewt)
        return nullptr;
    // The second byte is the terminator, so p_symbol is a one-character string.
    char p_symbol[2] = "|";
    do {
        // The main thread ends an interrupted run once this thread is gone;
        // a window opened on a terminal that went away would never return.
        if (interrupt_pending() || terminal_gone())
            break;
        // The main thread draws nothing while this thread runs: a size
        // change is followed here, between two frames.
        followTerminalSize();
        switch (p_symbol[0]) {
        case '|':
            p_symbol[0] = '/';
            break;
        case '/':
            p_symbol[0] = '-';
            break;
        case '-':
            p_symbol[0] = '\\';
            break;
        default:
            p_symbol[0] = '|';
            break;
        }
        // Each frame opens a status window, waits 200 ms and pops it again. The do-while always
        // shows one frame unless an interrupt or a lost terminal stops it first, and is_running is
        // read only after each frame.
        winStatus(50, 5, nullptr, _("%s %s"), shared->message, p_symbol);
        usleep(200000);
        winStatusStop();
    } while (shared->is_running);
    return nullptr;
}
