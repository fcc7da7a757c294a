// Restriction checks: bundle contents, the installed agent and the action,
// the licence, and the host probes that may refuse the run.
#include "installer/restrictions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/command.h"
#include "exec/log.h"
#include "exec/paths.h"
#include "exec/text.h"
#include "installer/bundle_trust.h"
#include "installer/driver.h"
#include "installer/exit_path.h"
#include "installer/frames.h"
#include "installer/version_check.h"
#include "ui/dialogs.h"

// Maps check_hqc_version's result to a refusal text. A result of 0 gives null, which
// platform_result takes as supported; 1 to 4 each name one problem. Any other value, negative ones
// included, falls to the generic detection failure. The texts are only marked with N_ here and are
// translated in platform_result.
const char* hqc_refusal_message(int result) {
    switch (result) {
    case 0:
        return nullptr;
    case 1:
        return N_("Installation can not be continued.\nThere is no Corvane Virozevovo installed on the system.");
    case 2:
        return N_("Installation can not be continued.\nThe currently installed QC verion is not supported by the "
                  "Corvane agent.\nPlease update QC Linux to the version 4.0.0-464 or later,\nwith HQC Linux kernel "
                  "version 2.6.18-028stab060.1 or later,\nand start the installation again.");
    case 3:
        return N_("Installation can not be continued.\nThe currently installed kernels are not supported by the "
                  "Corvane agent.\nPlease update QC Linux kernel (cvkernel) to the version 2.6.18-028stab060.1 or "
                  "later,\nreboot into it and start the installation again.");
    case 4:
        return N_("Installation can not be continued.\nThe currently loaded kernel is not supported by the Corvane "
                  "agent.\nReboot into kernel 2.6.18-028stab060.1 or later and start the installation again.");
    default:
        return N_("Installation can not be continued.\nFailed to detect installed QC.");
    }
}

// Walks the null-terminated list and adds one line for each file that check_file does not accept.
// A message and at least one file found gives a warning; a message with no file found gives a
// refusal. Example: {"installer-cli", null} with that file missing is refused, because found stays
// false. An empty list gives ok.
CheckResult archive_result(const char** archive_files) {
    std::string message;
    bool found = false;
    for (const char** name = archive_files; *name; ++name) {
        if (check_file(*name) == 0) {
            found = true;
            continue;
        }
        // Read right after the failed call, before string work can change errno.
        const char* why = std::strerror(errno);
        // Names that would not fit are left out rather than cut in half.
        if (message.size() + std::strlen(*name) + 50 <= TEXT_BUF - 1)
            message = bfmt(TEXT_BUF, _("%s\nfile '%s': %s"), message.c_str(), *name, why);
    }
    // An empty message gives ok, even when a failed file's name was too long to be added.
    if (message.empty())
        return check_ok();
    if (found)
        return check_warning(message);
    return check_refused(EXIT_FATAL, strfmt(_("An error occurred when checking archives: %s"), message.c_str()));
}

// A refused result goes to end_if_refused first. A warning returns the user's scrChoise answer: 1
// to go on, 0 to cancel. Any other result returns 1.
int check_archive_packages(const char** archive_files) {
    const CheckResult result = archive_result(archive_files);
    end_if_refused(result);
    if (result.verdict == CheckVerdict::Warning)
        return ui::scrChoise(_("Warning"), result.message.c_str(), 1, 0);
    return 1;
}

// Installed means INSTALLED_MANIFEST opens for reading, so an existing but unreadable file also
// gives 0.
int get_installed() {
    FILE* f = std::fopen(INSTALLED_MANIFEST, "r");
    if (!f)
        return 0;
    std::fclose(f);
    return 1;
}

// The unattended flags choose without asking, and install wins when both are set. Interactively,
// the chosen entry's id comes back, and 0 or less ends the run as cancelled.
installAction ask_action(int unattended_install, int unattended_remove) {
    // Shown as they are: the names double as the list's keys on screen.
    list_s actions[] = {{"Upgrade", 1}, {"Remove", 2}, {nullptr, 0}};
    int id = 0;
    if (!unattended_install && !unattended_remove) {
        id = ui::scrSelectAction(_("Upgrade components"), _("Please select action to perform: "), actions, 0);
        if (id <= 0)
            insExit(EXIT_CANCELLED);
    } else if (unattended_install) {
        id = 1;
    } else {
        id = 2;
    }
    switch (id) {
    case 1:
        return ACTION_UPGRADE;
    case 2:
        return ACTION_REMOVE;
    // Any id other than 1 or 2 is logged and ends the run as cancelled.
    default:
        write_log("inside error: action %i\n", id);
        insExit(EXIT_CANCELLED);
    }
}

// Clears components; check_restrictions ignores the returned 5.
int selectComponents() {
    components[0] = '\0';
    return 5;
}

// The message says either way whether the agent is installed. Only a removal without an agent is
// refused, with EXIT_FATAL. Example: installed false and removing false gives ok with "... is not
// installed".
CheckResult installed_agent_result(bool installed, bool removing) {
    if (installed)
        return check_ok(strfmt(_("%s is installed"), PRODUCT_NAME));
    const std::string not_installed = strfmt(_("%s is not installed"), PRODUCT_NAME);
    // Only a removal needs an agent.
    if (removing)
        return check_refused(EXIT_FATAL, not_installed);
    return check_ok(not_installed);
}

// A zero exit status from the script is read as SELinux present and gives 1.
int check_selinux() {
    require_trusted_tool("./installer/check_selinux.sh");
    return execCmd("./installer/check_selinux.sh 2>&1") == 0 ? 1 : 0;
}

CheckResult selinux_result() {
    if (check_selinux() != 1)
        return check_ok();
    return check_warning(_("SELinux detected. It can block proper work of this software.\nAs a workaround you may "
                           "disable SELinux or set it in a permissive mode."));
}

// Returns 0 when the probe exits 0. It returns 1 with msg filled when it exits 2, using the
// probe's output or a fixed text when none was captured. Any other status returns -1, which
// disk_space_result does not count as a refusal.
int check_disk_space(char* msg, std::size_t buf_size) {
    require_trusted_tool("./installer/check_disk_space.sh");
    CapturedText out;
    const int rc = execCmd2("./installer/check_disk_space.sh 2>&1", &out.text);
    if (rc == 0)
        return 0;
    if (rc != 2)
        return -1;
    if (out.text)
        copy_cut(msg, buf_size, out.text);
    else
        copy_cut(msg, buf_size, "There is not enough space on the disk.");
    return 1;
}

// Only a return above 0 refuses. The refusal carries EXIT_CANCELLED, so an unattended run ends
// with that code.
CheckResult disk_space_result() {
    char message[TEXT_BUF] = "";
    if (check_disk_space(message, sizeof message) > 0)
        return check_refused(EXIT_CANCELLED, message);
    return check_ok();
}

// The untranslated text from hqc_refusal_message is translated here.
CheckResult platform_result() {
    if (const char* refusal = hqc_refusal_message(check_hqc_version()))
        return check_refused(EXIT_FATAL, _(refusal));
    return check_ok();
}

// Gives 1 only when `file -L` describes that path as a 64-bit ELF shared object; a missing file
// makes grep fail and gives 0.
int check_cvnbdmig64() {
    return execCmd("file -L /usr/share/durureveror/durureveror.so.0 2>/dev/null | grep -q 'ELF 64-bit LSB shared "
                   "object'") == 0
        ? 1
        : 0;
}

CheckResult migration_library_result() {
    if (check_cvnbdmig64() != 1)
        return check_ok();
    return check_refused(EXIT_FATAL, _("Installation can not be continued.\nYou have incompatible 64-bit libcvnbdmig "
                                       "library installed already."));
}

// The archives are checked first, then the agent, the action and the components. Unless the action
// is removal, the licence, SELinux, disk space, the platform and the migration library follow.
void check_restrictions() {
    if (check_archive_packages(archive_files) == 0)
        insExit(EXIT_CANCELLED);

    // A removal without an installed agent is refused before any action is asked.
    const bool installed = get_installed() == 1;
    end_if_refused(installed_agent_result(installed, unattended_remove != 0));
    // The action is only asked when an agent is installed; otherwise it keeps whatever value it
    // already had.
    if (installed)
        action = ask_action(unattended_install, unattended_remove);

    selectComponents();

    // A removal needs neither the licence nor the host checks.
    if (action == ACTION_REMOVE)
        return;

    // Declining the licence (a 0 return) ends the run as cancelled.
    if (license_agreement_show() == 0)
        insExit(EXIT_CANCELLED);

    // The run goes on after a SELinux warning only if the user picks Next.
    const CheckResult selinux = selinux_result();
    if (selinux.verdict == CheckVerdict::Warning &&
        ui::scrChoise(_("SELinux detected"), selinux.message.c_str(), 1, 0) == 0)
        insExit(EXIT_CANCELLED);

    // Interactive users may free some space and try again as often as needed.
    for (CheckResult disk = disk_space_result(); disk.verdict == CheckVerdict::Refused; disk = disk_space_result()) {
        // With no one to answer, the probe's text is printed and the run ends with the refusal's
        // exit code.
        if (unattended) {
            print_line(stdout, disk.message.c_str());
            insExit(disk.exit_code);
        }
        // Each Next runs the disk check again, and the loop ends once it is no longer refused.
        if (ui::scrChoise(_("Not enough disk space"), disk.message.c_str(), 1, 0) == 0)
            insExit(EXIT_CANCELLED);
    }

    end_if_refused(platform_result());
    end_if_refused(migration_library_result());
}
