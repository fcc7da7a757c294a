// Text measured in display columns, as a terminal shows it in the current
// locale: wide characters take two columns, combining ones none, a byte that
// is no character one. Both faces lay their texts out with these.
#pragma once

#include <string>
#include <vector>

// Display columns of text.
int display_width(const std::string& text);

// text broken into lines of at most width display columns: at blanks where
// it can, inside a word longer than a line. Line breaks in text are kept, a
// line's leading blanks indent the lines it is broken into.
std::vector<std::string> wrap_text(const std::string& text, int width);

// The longest start of text that takes at most cols display columns; never
// ends inside a character.
std::string fit_columns(const std::string& text, int cols);

// Bytes of the character (or stray byte) at text[at], at least 1.
std::size_t char_bytes(const std::string& text, std::size_t at);
