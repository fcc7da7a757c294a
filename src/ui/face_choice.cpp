// The face of a run, chosen once at start.
#include <unistd.h>

#include <string>

#include "common/state.h"
#include "exec/text.h"
#include "screens/screen.h"
#include "ui/dialogs.h"

namespace ui {

namespace {

std::string refusal(const std::string& why) {
    return why + "\n" +
        _("Run the installer from a terminal, with TERM set to its type, or use --install or --remove for an "
          "unattended run.");
}

}  // namespace

std::string choose_face(Mode mode) {
    if (unattended) {
        use_face(Face::Unattended);
        return "";
    }
    // Only a person at a terminal answers, whichever face asks.
    if (!isatty(STDIN_FILENO))
        return refusal(_("Standard input is not a terminal."));
    if (!isatty(STDOUT_FILENO))
        return refusal(_("Standard output is not a terminal."));
    if (mode != Mode::Plain) {
        const std::string why = screen_cannot_draw();
        if (why.empty()) {
            use_face(Face::Full);
            return "";
        }
        if (mode == Mode::Full)
            return refusal(why);
    }
    use_face(Face::Plain);
    return "";
}

}  // namespace ui
