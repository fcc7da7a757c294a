// A text file shown to a person (the licence), read the same way by every face.
#pragma once

#include <cstddef>
#include <string>

// The licence is shown as read, up to this many bytes.
inline constexpr std::size_t LICENSE_MAX = 65535;

// Up to limit bytes of filename; a NUL byte in the file ends the text. A file
// that cannot be read ends the run through the recorded fatal way out.
std::string read_text_file(const char* filename, std::size_t limit);
