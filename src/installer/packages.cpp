// Prerequisite packages through the bundle's package-manager script: which
// are missing, the user's consent, and up to five installation attempts.
#include "installer/packages.h"

#include <cctype>
#include <sstream>
#include <string>
#include <utility>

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

// The text that ends the run when list starts with mandatory packages (the
// user has to install them by hand, so it names them, list turned into its
// display form); empty when it does not.
std::string mandatory_packages_message(char* list, const char* format) {
    if (!check_list_for_mandatory_packages(list))
        return {};
    prepare_output_message(list);
    return bfmt(TEXT_BUF, format, list);
}

// list's display form, leaving list as it is.
std::string display_form(const char* list) {
    std::string shown = list ? list : "";
    prepare_output_message(shown.data());
    return shown;
}

}  // namespace

CheckResult query_missing_packages(CapturedText& list, bool* install) {
    *install = false;
    const std::string check = bfmt(TEXT_BUF, "./installer/pm.sh --check %s", product_codename);
    require_trusted_tool(PM_SCRIPT);
    const int rc = execCmd2(check.c_str(), &list.text);
    if (rc == 124) {
        std::string refusal = mandatory_packages_message(
            list.text, _("Installer cannot detect package manager on your system. Install the following packages and "
                         "rerun Kelvarin installation:\n%s"));
        if (!refusal.empty())
            return check_refused(EXIT_FATAL, std::move(refusal));
        // The run goes on without installing anything.
        if (check_list_empty(list.text))
            return check_warning(_("No package manager was found on this host. A real run goes on without installing "
                                   "any package."));
        return check_warning(bfmt(TEXT_BUF,
                                  _("No package manager was found on this host. A real run goes on without installing "
                                    "any package; install these by hand:\n%s"),
                                  display_form(list.text).c_str()));
    }
    if (rc != 0)
        return check_refused(EXIT_FATAL, _("Unable to identify the missing components. Please contact the Corvane "
                                           "support team for assistance."));
    if (check_list_empty(list.text))
        return check_ok();
    *install = true;
    return check_ok(bfmt(TEXT_BUF, _("These packages are missing; a real run installs them first:\n%s"),
                         display_form(list.text).c_str()));
}

void split_package_list(const char* list, std::vector<std::string>* mandatory, std::vector<std::string>* optional) {
    std::istringstream lines(list ? list : "");
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 3 || line[1] != ' ' || (line[0] != 'm' && line[0] != 'o'))
            continue;
        const std::size_t first = line.find_first_not_of(" \t", 2);
        const std::size_t last = line.find_last_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        (line[0] == 'm' ? mandatory : optional)->push_back(line.substr(first, last - first + 1));
    }
}

namespace {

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
        const std::string refusal = mandatory_packages_message(
            out.text, _("An error occurred while installing the following packages:\n%s\nInstall these packages "
                        "manually and start the Kelvarin installation again."));
        if (!refusal.empty())
            Error(EXIT_FATAL, "%s", refusal.c_str());
        Error(EXIT_FATAL, "%s", _("An unknown error occurred while installing the required packages."));
    }
}

}  // namespace

void download_required_packages() {
    CapturedText missing;
    bool install = false;
    end_if_refused(query_missing_packages(missing, &install));
    if (install)
        install_missing_packages(missing.text);
}
