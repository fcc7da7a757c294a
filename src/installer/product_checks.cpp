/*
 * Runs the host checks that come before an installation: the product's own installation probe, the
 * bundle's cpu_check and conflict_check tools, a CPU flag test and the Xen migration question.
 * Bundle tools are looked up under ./installer/ through get_filename, and each must pass
 * require_trusted_tool right before it is run. When the user agrees, check_conflicts removes a
 * conflicting product, either through a nested install_full with action switched for the duration
 * or through the bundle's hk_remove tool.
 */
#include "installer/product_checks.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "exec/command.h"
#include "exec/log.h"
#include "exec/paths.h"
#include "exec/text.h"
#include "installer/bundle_trust.h"
#include "installer/exit_path.h"
#include "installer/installation.h"
#include "common/state.h"
#include "ui/dialogs.h"

namespace {

constexpr const char* HLCCTL = "/usr/bin/hlcctl";
constexpr const char* HLCSRVCTL = "/usr/bin/hlcsrvctl";
constexpr const char* HLC_INIT_SCRIPT = "/etc/init.d/halcrest-server";
constexpr const char* TOOLS_DIR = "./installer/";

// A bundle tool found by get_filename, as a shell word; empty when missing.
std::string find_tool(const char* name) {
    // A null from get_filename means the tool is missing; callers take the empty string as "not
    // found" and skip running it.
    char* found = get_filename(TOOLS_DIR, name);
    if (!found)
        return {};
    std::string path = cut(found);
    std::free(found);
    return path;
}

// Runs a tool found by find_tool, once only root can change it.
int run_tool(const std::string& tool, char** output = nullptr) {
    // The path is passed to the shell as one quoted word, so blanks or shell characters in it stay
    // part of the name.
    require_trusted_tool(tool.c_str());
    return execCmd2(shell_arg(tool).c_str(), output);
}

const char* shown(const std::string& path) {
    return path.empty() ? "(not found)" : path.c_str();
}

// The product's own check, run again for as long as an interactive user asks
// to retry: 0 when it passes or, once the user agrees, reports servers that
// get shut down; 1 when it fails.
int run_installation_check() {
    // One text for every run of the probe: a silent retry keeps what the
    // previous run said.
    CapturedText output;
    for (;;) {
        require_trusted_tool("./InstallationCheck");
        const int status = execCmd2("./InstallationCheck", &output.text);
        // On either status the user must agree to go on, and then running servers are shut down by
        // force; 0 is returned without running the probe again.
        if (status == 112 || status == 113) {
            const char* gerund = get_action_name(action);
            const std::string text = bfmt(TEXT_BUF,
                                          _("You are about to start %s Corvane Server. All running virtual machines "
                                            "will be shut down and all active connections will be closed.\n\nDo "
                                            "you want to proceed to %s?"),
                                          gerund, gerund);
            if (ui::scrChoise(_("Warning"), text.c_str(), 1, 0) == 0)
                insExit(EXIT_CANCELLED);
            if (check_file(HLCSRVCTL) == 0)
                execCmd("/usr/bin/hlcsrvctl shutdown --force 2>&1");
            return 0;
        }
        if (status == 0)
            return 0;
        // Unattended runs never retry: a failure returns 1 at once. Interactively, declining the
        // retry returns 1 and accepting loops to the probe.
        if (unattended || !ui::scrChoiseRetry(_("Error"), output.text ? output.text : "", 1))
            return 1;
    }
}

}  // namespace

int file_exists(const char* filename) {
    // Inverted sense: 0 means the file exists and is readable, 1 means it does not or filename is
    // null.
    return filename && access(filename, R_OK) == 0 ? 0 : 1;
}

int check_running_halcrest() {
    // Without hlcctl, 0 is returned: the probe is not run and nothing is stopped.
    if (check_file(HLCCTL) != 0) {
        write_log(_("The file %s cannot be found.\n"), HLCCTL);
        return 0;
    }
    const int result = run_installation_check();
    // Stopped whenever the product is there, whether it reported running or not.
    if (check_file(HLC_INIT_SCRIPT) == 0)
        execCmd("/etc/init.d/halcrest-server stop 2>&1");
    return result;
}

int check_hardware_virtualization() {
    const std::string tool = find_tool("cpu_check");
    // A missing cpu_check counts as a pass, 0.
    const int result = tool.empty() ? 0 : run_tool(tool);
    write_log("check_hardware_virtualization: %s return %i\n", shown(tool), result);
    return result;
}

int check_cpu_amd64() {
    // grep -q exits 0 on a match, so 1 means a flags line holds the lm word.
    return execCmd("grep -qs '^flags\\>.*\\<lm\\>' /proc/cpuinfo") == 0 ? 1 : 0;
}

int check_conflicts() {
    std::string tool = find_tool("conflict_check");
    int result = 0;
    CapturedText output;
    if (!tool.empty())
        result = run_tool(tool, &output.text);
    // Only results 1 and 2 open the dialog. Answer 0 cancels, 2 removes the conflict, and anything
    // else goes on. result is then reset to 0, so the caller sees a pass either way.
    if (result == 1 || result == 2) {
        const std::string title = bfmt(TEXT_BUF, _("%s Installer"), PRODUCT_NAME);
        const int answer = ui::scrChoiseNextSkipCancel(title.c_str(), output.text ? output.text : "", 1);
        if (answer == 0)
            insExit(EXIT_CANCELLED);
        if (answer == 2 && result == 1) {
            // The nested install_full runs as a conflict removal, and action is set back to
            // ACTION_INSTALL when it returns.
            action = ACTION_REMOVE_CONFLICT;
            install_full();
            action = ACTION_INSTALL;
        } else if (answer == 2 && result == 2) {
            ui::winStatus(50, 5, nullptr, _("Please wait while Halcrest Workstation 2.2 uninstallation is in progress"));
            tool = find_tool("hk_remove");
            if (tool.empty())
                Error(EXIT_FATAL, "%s", _("Error while removing Halcrest Workstation 2.2."));
            run_tool(tool);
            ui::winStatusStop();
        }
        result = 0;
    }
    write_log("check conflict products: %s return %i\n", shown(tool), result);
    return result;
}

void ask_xen_installation(int* is_xen) {
    static list_s scopes[] = {
        {"Migrate the entire server", 1},
        {"Migrate Xen virtual machines only", 2},
        {nullptr, 0},
    };
    const int answer = ui::scrSelectAction(_("Xen Virtualization Layer Detected"),
                                       _("The installer has detected the Xen virtualization layer on the server. "
                                         "Please choose what you want to migrate to the Corvane server."),
                                       scopes, 0);
    // 0 or below cancels, 1 clears *is_xen, 2 sets it, and any other value is logged and cancels.
    if (answer <= 0)
        insExit(EXIT_CANCELLED);
    if (answer == 1) {
        *is_xen = 0;
    } else if (answer == 2) {
        *is_xen = 1;
    } else {
        write_log("internal error: action %i\n", answer);
        insExit(EXIT_CANCELLED);
    }
}
