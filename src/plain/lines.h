// Plain lines: the terminal's size, text width in display columns, wrapping,
// and writing titles and texts with nothing a terminal would act on.
#pragma once

#include <string>
#include <vector>

#include "exec/columns.h"

namespace plain {

// Columns of the terminal on standard output, 80 when it does not say.
int terminal_columns();
// Rows of the terminal on standard output, 0 when it does not say.
int terminal_rows();

// Display columns and wrapping, shared with the full screen.
using ::display_width;
using ::wrap_text;

// The width texts are wrapped to: one column less than the terminal, so that
// a full line never makes a terminal without deferred wrapping add a blank one.
int wrap_width();

// text made safe for the terminal, with blank lines at its ends dropped and
// its tabs as blanks, wrapped to wrap_width().
std::vector<std::string> text_lines(const char* text);

// Writes one line to standard output.
void put_line(const std::string& line);
// Writes the lines of text_lines(text).
void put_text(const char* text);
// An empty line, the title (when there is one), an empty line, then the text.
void put_block(const char* title, const char* text);

}  // namespace plain
