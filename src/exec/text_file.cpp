/*
 * Reads at most limit bytes of a file into a string, and ends the program through fatal_exit with
 * a translated message when the file cannot be opened.
 */
#include "exec/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/fatal.h"
#include "common/state.h"
#include "exec/text.h"

std::string read_text_file(const char* filename, std::size_t limit) {
    FILE* f = std::fopen(filename, "r");
    if (!f) {
        // Taken before the translation lookup can change errno.
        const char* why = std::strerror(errno);
        const std::string message = bfmt(TEXT_BUF, _("Could not read %s: %s\n"), filename, why);
        fatal_exit(EXIT_FATAL, message.c_str());
    }
    std::string text(limit, '\0');
    const std::size_t n = std::fread(text.data(), 1, limit, f);
    std::fclose(f);
    // fread may return fewer than limit bytes; strlen then ends the text at its first NUL.
    text.resize(n);
    text.resize(std::strlen(text.c_str()));
    return text;
}
