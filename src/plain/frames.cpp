// The licence, the finish screen and the message and error texts as lines.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "exec/text.h"
#include "exec/text_file.h"
#include "plain/lines.h"
#include "plain/plain.h"
#include "plain/prompts.h"
#include "plain/reader.h"

namespace plain {

namespace {

// Rows the first page leaves to the licence's title block (an empty line,
// the title, an empty line) and to the paging prompt.
constexpr int FIRST_PAGE_FRAME = 4;

// Writes the lines a page at a time when the terminal's height is known,
// asking for Enter before each further page; otherwise all at once.
void page(const std::vector<std::string>& lines) {
    const int rows = terminal_rows();
    std::size_t room = rows > 0 ? static_cast<std::size_t>(std::max(rows - FIRST_PAGE_FRAME, 1)) : lines.size();
    for (std::size_t at = 0; at < lines.size();) {
        if (at > 0) {
            ask_line(_("Enter: next page"));
            // The prompt line scrolls away as the next page fills the terminal.
            room = static_cast<std::size_t>(std::max(rows - 1, 1));
        }
        for (const std::size_t end = std::min(at + room, lines.size()); at < end; ++at)
            put_line(lines[at]);
    }
}

}  // namespace

int scrAgreement(const char* title, int def_butt, const char* filename, AGRT_MODE mode) {
    const std::string text = read_text_file(filename, LICENSE_MAX);
    put_block(title, nullptr);
    page(text_lines(text.c_str()));
    const std::vector<std::string> choices = mode == AGRT_CEP
        ? std::vector<std::string>{label(_(" Agree ")), label(_(" Disagree "))}
        : std::vector<std::string>{label(_(" Accept ")), label(_(" Decline "))};
    return choose(choices, def_butt == 1 ? 0 : 1) == 0 ? 1 : 0;
}

int scrFinished(const char* title, const char* finaltext, int show_reboot, int reboot_is_default) {
    put_block(cut(title ? title : "").c_str(), cut(finaltext ? finaltext : "").c_str());
    if (!show_reboot) {
        wait_enter(_("Press Enter to exit."));
        return 0;
    }
    return choose({label(_(" Exit ")), label(_("Reboot"))}, reboot_is_default ? 1 : 0) == 1 ? 1 : 0;
}

// The one button's label is no choice here: Enter leaves the message.
void show_message2(const char* mess, const char*, const char* title) {
    put_block(title ? title : _("Message"), mess);
    wait_enter(_("Press Enter to continue."));
}

void show_error(const char* message, const char* note) {
    put_block(_("Error"), message);
    if (note) {
        put_line("");
        put_text(note);
    }
    std::fflush(stdout);
}

}  // namespace plain
