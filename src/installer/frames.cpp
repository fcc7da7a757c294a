/*
 * Shows the screens at the start and end of a run through the ui dialogs. A cancel on the welcome
 * screen or a missing licence ends the run. license_agreement_show first finds the licence with
 * licence_path, then lets licence_result refuse an empty path, and only then shows the file.
 */
#include "installer/frames.h"

#include <cstdlib>
#include <string>

#include "exec/paths.h"
#include "exec/text.h"
#include "installer/exit_path.h"
#include "ui/dialogs.h"

void show_welcome_screen() {
    const std::string title = bfmt(TEXT_BUF, _("%s Installer"), PRODUCT_NAME);
    const std::string text = bfmt(TEXT_BUF,
                                  _("Welcome to %s Installer!\n\nThis Installer will help you install %s used to "
                                    "migrate a Corvane Container to a Corvane Virtual Machine.\n\nClick \"Next\" to "
                                    "start the installation process.\nClick \"Cancel\" at any moment to stop "
                                    "installing."),
                                  PRODUCT_NAME, PRODUCT_NAME);
    // A zero answer from scrChoise ends the run here; insExit does not return.
    if (!ui::scrChoise(title.c_str(), text.c_str(), 1, 0))
        insExit(EXIT_CANCELLED);
}

namespace {

constexpr const char* LICENCE_FILE = "LICENSE";

}  // namespace

std::string licence_path() {
    // get_filename's result is copied before it is freed. A null result becomes the empty path
    // that licence_result refuses.
    char* found = get_filename("./", LICENCE_FILE);
    const std::string path = found ? found : "";
    std::free(found);
    return path;
}

CheckResult licence_result(const std::string& path) {
    if (path.empty())
        return check_refused(EXIT_FATAL, strfmt(_("License agreement file '%s' cannot be found"), LICENCE_FILE));
    return check_ok();
}

int license_agreement_show() {
    const std::string path = licence_path();
    // Past this check the path is not empty, so the agreement dialog always gets a file that was
    // found.
    end_if_refused(licence_result(path));
    return ui::scrAgreement(_("License Agreement"), 0, path.c_str(), AGRT_LIC);
}

int show_finish_screen(installAction act, int show_reboot, int reboot_is_default) {
    std::string title;
    std::string message;
    // Only upgrade and removal have texts of their own, and removal keeps the "Installation
    // Completed" title. Every other action, conflict removal included, gets the installation
    // texts.
    switch (act) {
    case ACTION_UPGRADE:
        title = bfmt(TEXT_BUF, _("%s Updating Completed"), PRODUCT_NAME);
        message = bfmt(TEXT_BUF, _("Congratulations!\n\nYou have successfully completed updating %s.\n"),
                       PRODUCT_FULL_NAME);
        break;
    case ACTION_REMOVE:
        title = bfmt(TEXT_BUF, _("%s Installation Completed"), PRODUCT_NAME);
        message = bfmt(TEXT_BUF, _("Congratulations!\n\nYou have successfully removed %s.\n\n"), PRODUCT_FULL_NAME);
        break;
    default:
        title = bfmt(TEXT_BUF, _("%s Installation Completed"), PRODUCT_NAME);
        message = bfmt(TEXT_BUF, _("Congratulations!\n\nYou have successfully completed installing %s.\n\n"),
                       PRODUCT_FULL_NAME);
        break;
    }
    // The reboot flags are passed through unchanged, and scrFinished's answer is returned as it
    // is.
    return ui::scrFinished(title.c_str(), message.c_str(), show_reboot, reboot_is_default);
}
