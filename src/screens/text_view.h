// A long text in a box that scrolls: laid out in display columns by the
// installer itself, so that its place (the text at its top) is known and kept
// when the box is laid out again for another width.
#pragma once

#include <newt.h>

#include <cstddef>
#include <string>
#include <vector>

struct TextView {
    explicit TextView(std::string text);

    // A box of cols x rows showing the text from its kept place on (the
    // screen library's scroll bar beside it). It takes the focus like a
    // scrolling text box.
    newtComponent make(int cols, int rows);
    // Scrolls by an arrow or page key, as a scrolling text box does: a line
    // up or down, a box's height up or down, never past either end.
    void scroll(int key);
    // The keys scroll() takes.
    static const std::vector<int>& keys();
    // The row shown at the top, and the rows laid out.
    int top() const { return top_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }

private:
    struct Row {
        std::string text;
        std::size_t line;    // the text's line this row comes from
        std::size_t before;  // non-blank bytes of that line before this row
    };
    void show();

    std::string text_;
    std::vector<Row> rows_;
    // The place kept: the row starting here is shown at the top.
    std::size_t keptLine_ = 0;
    std::size_t keptBefore_ = 0;
    int top_ = 0;
    int height_ = 0;
    newtComponent box_ = nullptr;
};
