// A tool's text on its way to the plain face: broken into lines of the
// terminal's width in display columns whatever its bytes, with every
// character kept in order and no control sequence let through.
#include <clocale>
#include <cstdint>
#include <string>

#include "check.h"
#include "plain/lines.h"

namespace {

std::string withoutBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n')
            out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    FUZZ_CHECK(utf8);
    if (size == 0)
        return 0;
    // The first byte is the width, the rest the text.
    const int width = data[0] % 100;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string joined;
    for (const std::string& line : plain::wrap_text(text, width)) {
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        // A character wider than a line of one column still goes whole.
        FUZZ_CHECK(plain::display_width(line) <= std::max(width, 2));
        joined += line;
    }
    // Only blanks go, at the breaks and at the ends of lines.
    FUZZ_CHECK(withoutBlanks(joined) == withoutBlanks(text));

    for (const std::string& line : plain::text_lines(text.c_str())) {
        for (unsigned char c : line)
            FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    }
    return 0;
}
