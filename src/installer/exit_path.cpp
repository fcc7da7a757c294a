#include "installer/exit_path.h"

#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/interrupt.h"
#include "exec/command.h"
#include "exec/log.h"
#include "exec/text.h"
#include "installer/check_result.h"
#include "installer/driver.h"
#include "ui/dialogs.h"

namespace {

// The last words of a run that ends between an upgrade's removal and its
// installation: the host has no agent now. Logged in English.
constexpr const char* AGENT_REMOVED_NOTE =
    N_("The installed agent was removed; its configuration was kept. Running the installer again installs the agent.");

// The note, translated, when the run ends with the agent removed; logged
// once. Null otherwise.
const char* agent_removed_note() {
    if (!agent_removed_for_upgrade)
        return nullptr;
    write_log("%s\n", AGENT_REMOVED_NOTE);
    return _(AGENT_REMOVED_NOTE);
}

}  // namespace

void Error(int errCode, const char* text, ...) {
    va_list ap;
    va_start(ap, text);
    const std::string message = vstrfmt(text, ap);
    va_end(ap);
    // Logged first, so the message is on disk even if nothing can be shown.
    write_log("Error: %s\n", message.c_str());
    // Where the run leaves the host, as a paragraph of its own.
    ui::show_error(message.c_str(), agent_removed_note());
    insExit(errCode);
}

void end_if_refused(const CheckResult& result) {
    if (result.verdict == CheckVerdict::Refused)
        Error(result.exit_code, "%s", result.message.c_str());
}

void report_fatal(int code, const char* message) {
    Error(code, "%s", message);
}

void insExit(int errcode) {
    ui::leave();
    write_log("Exiting with code %d\n", errcode);
    std::exit(errcode);
}

void end_interrupted_run() {
    int sig = interrupt_signal();
    // A hang-up nobody has noticed yet is still named in the log. A lost
    // terminal ends the run as its hang-up signal would, whichever of the
    // two came first; where that signal is ignored, with the same status.
    if (terminal_gone() && sig == 0) {
        struct sigaction hup;
        if (sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN)
            sig = SIGHUP;
    }
    ui::leave();
    // The command keeps running on its own (see README); the log says which.
    const char* cmd = nullptr;
    if (const std::size_t len = running_command(&cmd))
        write_log("Interrupted while running: %.*s\n", static_cast<int>(len), cmd);
    if (const char* note = agent_removed_note())
        print_line(stderr, note);
    if (const char* why = terminal_lost_reason())
        write_log("Lost the terminal: %s\n", why);
    const int code = sig != 0 ? 128 + sig : TERMINAL_LOST_EXIT;
    write_log("Exiting with code %d\n", code);
    if (sig != 0)
        end_by_signal(sig);
    std::fflush(nullptr);
    if (sig == 0) {
        // A lost terminal where the hang-up signal is ignored ends the run
        // as that signal would: without exit handlers. (Under the leak
        // checker, its exit-time stop of the process could wait for ever
        // after a hang-up.)
        std::_Exit(code);
    }
    std::exit(code);
}
