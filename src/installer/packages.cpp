// Prerequisite packages through the bundle's package-manager script: which
// are missing, the user's consent, and up to five installation attempts.
#include "installer/packages.h"

#include <cctype>
#include <string>

#include "exec/command.h"
#include "exec/text.h"
#include "installer/bundle_trust.h"
#include "installer/driver.h"
#include "installer/exit_path.h"
#include "installer/installation.h"
#include "common/state.h"
#include "ui/dialogs.h"

const char* product_codename = "kel";
char* opt_packages_not_installed = nullptr;

int check_list_empty(const char* list) {
    if (!list)
        return 1;
    for (const char* p = list; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            return 0;
    return 1;
}

int check_list_for_mandatory_packages(const char* list) {
    return list && list[0] == 'm' ? 1 : 0;
}

void prepare_output_message(char* msg) {
    if (!msg)
        return;
    bool line_start = true;
    for (char* p = msg; *p; ++p) {
        if (*p == '\n') {
            line_start = true;
        } else if (line_start && (*p == 'm' || *p == 'o') && p[1] == ' ') {
            *p = '-';
            line_start = false;
        }
    }
}

std::string pm_install_command_line() {
    // The log path is quoted: it may hold blanks or characters the shell acts on.
    return strfmt("./installer/pm.sh --install %s --logfile %s", product_codename, shell_arg(log_path).c_str());
}

namespace {

// Installation attempts while the package manager is busy, the first included.
constexpr int INSTALL_ATTEMPTS = 5;

constexpr const char* PM_SCRIPT = "./installer/pm.sh";

// A list that starts with mandatory packages ends the run: the user has to
// install them by hand, so the text names them.
void refuse_mandatory_packages(char* list, const char* format) {
    if (!check_list_for_mandatory_packages(list))
        return;
    prepare_output_message(list);
    const std::string text = bfmt(TEXT_BUF, format, list);
    Error(EXIT_FATAL, "%s", text.c_str());
}

// Asks the script which packages are missing, into list. False when there is
// nothing to install: none missing, or no package manager and none mandatory.
bool find_missing_packages(CapturedText& list) {
    const std::string check = bfmt(TEXT_BUF, "./installer/pm.sh --check %s", product_codename);
    require_trusted_tool(PM_SCRIPT);
    const int rc = execCmd2(check.c_str(), &list.text);
    if (rc == 124) {
        refuse_mandatory_packages(list.text,
                                  _("Installer cannot detect package manager on your system. Install the following "
                                    "packages and rerun Kelvarin installation:\n%s"));
        return false;
    }
    if (rc != 0)
        Error(EXIT_FATAL, "%s",
              _("Unable to identify the missing components. Please contact the Corvane support team for "
                "assistance."));
    return !check_list_empty(list.text);
}

// Installs the listed packages once the user agrees, asking again while
// another package manager holds the lock. Optional packages the script left
// out are kept for the closing message.
void install_missing_packages(char* list) {
    const std::string install = pm_install_command_line();
    require_whole_command_line(PM_SCRIPT, install);

    prepare_output_message(list);
    const std::string question = bfmt(
        TEXT_BUF, _("You need to install the following components before you can proceed:\n%sDo you want to install them now?"),
        list);
    if (ui::scrChoise(_("Component Installation"), question.c_str(), 1, 0) == 0)
        insExit(EXIT_CANCELLED);

    for (int attempt = 0; attempt < INSTALL_ATTEMPTS; ++attempt) {
        // Each attempt is judged on its own output: a list printed by an
        // earlier, busy attempt says nothing about this one.
        CapturedText out;
        require_trusted_tool(PM_SCRIPT);
        const int rc = execCmd3(install.c_str(), &out.text, ui::progress_func, nullptr);
        if (rc == 123 && attempt < INSTALL_ATTEMPTS - 1) {
            if (ui::scrChoiseRetry(_("Error"),
                               _("Failed to install required packages because another instance of package manager is "
                                 "already running. You may retry or cancel installation."),
                               1) == 0)
                insExit(EXIT_CANCELLED);
            continue;
        }
        if (rc == 0) {
            // What is left is what the script left out; blanks alone are no list.
            if (!check_list_empty(out.text))
                opt_packages_not_installed = out.release();
            return;
        }
        refuse_mandatory_packages(out.text, _("An error occurred while installing the following packages:\n%s\nInstall "
                                              "these packages manually and start the Kelvarin installation again."));
        Error(EXIT_FATAL, "%s", _("An unknown error occurred while installing the required packages."));
    }
}

}  // namespace

void download_required_packages() {
    CapturedText missing;
    if (find_missing_packages(missing))
        install_missing_packages(missing.text);
}
