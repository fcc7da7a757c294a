// Entry and the fixed main sequence.
#include <libgen.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "common/fatal.h"
#include "common/interrupt.h"
#include "exec/log.h"
#include "exec/text.h"
#include "installer/bundle_files.h"
#include "installer/bundle_trust.h"
#include "installer/driver.h"
#include "installer/environment.h"
#include "installer/exit_path.h"
#include "installer/frames.h"
#include "installer/host_lock.h"
#include "installer/installation.h"
#include "installer/log_path_check.h"
#include "installer/preflight.h"
#include "installer/restrictions.h"
#include "common/state.h"
#include "ui/dialogs.h"

// A build option: refuse a bundle without a signed file list.
#ifndef KEL_REQUIRE_SIGNATURE
#define KEL_REQUIRE_SIGNATURE 0
#endif

const char* progName = nullptr;
char* progPath = nullptr;
const char* dirPath = nullptr;

namespace {

void enter_bundle_root() {
    char* copy = strdup(progPath);
    dirPath = strdup(dirname(copy));
    std::free(copy);
    // Failures are ignored: relative bundle paths then simply do not resolve.
    if (chdir(dirPath) == 0 && chdir("..") == 0) {
    }
}

void setup_translation() {
    std::setlocale(LC_ALL, "");
    const std::string catalogues = bfmt(TEXT_BUF, "%s/../resources", dirPath);
    bindtextdomain("install", catalogues.c_str());
    textdomain("install");
}

}  // namespace

int main(int argc, char** argv) {
    fatal_setup(report_fatal);
    clean_environment();
    progName = argv[0];
    progPath = getProgPath(progName);
    enter_bundle_root();
    setup_translation();

    parseCmdLine(argc, argv);
    if (show_version)
        report_ver();
    if (!log_path)
        log_path = strdup(DEFAULT_LOG_PATH);
    if (help)
        usage(EXIT_DONE);
    check_root(progName);
    check_log_path(progName);
    interrupt_setup(end_interrupted_run);
    // A check changes nothing, so it neither takes the lock nor waits for it.
    if (check_mode)
        run_preflight(unattended_remove != 0, json_output != 0, KEL_REQUIRE_SIGNATURE != 0);
    // One run at a time, from before the first entry of this run on: a run
    // that finds the host busy leaves one entry and changes nothing.
    hold_host(unattended_install ? RUN_INSTALLING : unattended_remove ? RUN_REMOVING : RUN_INTERACTIVE);

    write_log("\n\n%s %s Installer started.\n", PRODUCT_NAME, KEL_VERSION);
    if (unattended)
        write_log("Unattended install mode.\n");
    // Only a person at a working terminal can answer; nothing has changed
    // yet when there is none.
    const std::string unusable = ui::choose_face(ui_mode);
    if (!unusable.empty())
        Error(EXIT_USAGE, "%s", unusable.c_str());
    ui::enter();
    setenv("HLC_WRAPPER_LIBREPO", "", 1);

    // Who can change the bundle first: what is hashed then stays as hashed.
    check_bundle_trust();
    check_bundle_files(KEL_REQUIRE_SIGNATURE != 0);
    show_welcome_screen();
    check_restrictions();
    install_full();
    show_finish_screen(action, 0, 0);

    ui::leave();
    return EXIT_DONE;
}
