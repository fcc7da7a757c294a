/*
 * Lays a long text out into rows itself, so the text at the top of the box survives a relayout at
 * another width. make() splits the text at its line ends, wraps each line to the width, and
 * records for each row its source line and the non-blank bytes before it; it then finds the kept
 * place among the new rows. scroll() moves the top and records the new place, and show() writes
 * just the visible rows into the screen library's text box, so make() must run before either of
 * them.
 */
#include "screens/text_view.h"

#include <algorithm>
#include <utility>

#include "exec/columns.h"

namespace {

// A row's place is counted in bytes other than spaces.
std::size_t nonBlank(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return c != ' '; }));
}

}  // namespace

TextView::TextView(std::string text) : text_(std::move(text)) {
    // A tab would move the terminal's cursor past what the box measured.
    std::replace(text_.begin(), text_.end(), '\t', ' ');
}

newtComponent TextView::make(int cols, int rows) {
    rows_.clear();
    std::size_t line = 0;
    for (std::size_t at = 0; at <= text_.size(); ++line) {
        std::size_t nl = text_.find('\n', at);
        if (nl == std::string::npos)
            nl = text_.size();
        // Nothing after the last line end is no line of its own.
        if (at == text_.size() && at > 0)
            break;
        std::size_t before = 0;
        for (std::string& piece : wrap_text(text_.substr(at, nl - at), std::max(cols, 1))) {
            const std::size_t count = nonBlank(piece);
            rows_.push_back({std::move(piece), line, before});
            before += count;
        }
        at = nl + 1;
    }
    height_ = std::max(rows, 1);
    // The kept place: the last row that starts at or before it.
    top_ = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (r.line < keptLine_ || (r.line == keptLine_ && r.before <= keptBefore_))
            top_ = static_cast<int>(i);
    }
    // With 10 rows in a box 4 high, the top is at most row 6, so no blank rows show below a short
    // text; the kept place itself is left as it was.
    top_ = std::clamp(top_, 0, std::max(rowCount() - height_, 0));
    box_ = newtTextbox(-1, -1, std::max(cols, 1), height_, NEWT_FLAG_SCROLL);
    show();
    return box_;
}

void TextView::scroll(int key) {
    const int last = std::max(rowCount() - height_, 0);
    int top = top_;
    switch (key) {
    case NEWT_KEY_UP:
        --top;
        break;
    case NEWT_KEY_DOWN:
        ++top;
        break;
    case NEWT_KEY_PGUP:
        top -= height_;
        break;
    case NEWT_KEY_PGDN:
        top += height_;
        break;
    default:
        return;
    }
    top_ = std::clamp(top, 0, last);
    // Only a scroll moves the kept place, so repeated relayouts go back to it. This check skips an
    // empty layout.
    if (top_ < rowCount()) {
        keptLine_ = rows_[static_cast<std::size_t>(top_)].line;
        keptBefore_ = rows_[static_cast<std::size_t>(top_)].before;
    }
    show();
}

const std::vector<int>& TextView::keys() {
    static const std::vector<int> scrolling = {NEWT_KEY_UP, NEWT_KEY_DOWN, NEWT_KEY_PGUP, NEWT_KEY_PGDN};
    return scrolling;
}

void TextView::show() {
    std::string shown;
    // Joins rows top_ to top_ + height_ - 1 with line ends, stopping early at the last row.
    for (int i = top_; i < top_ + height_ && i < rowCount(); ++i) {
        if (i > top_)
            shown += '\n';
        shown += rows_[static_cast<std::size_t>(i)].text;
    }
    newtTextboxSetText(box_, shown.c_str());
}
