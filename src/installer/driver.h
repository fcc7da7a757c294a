// The driver's private state and start-up steps.
#pragma once

#include "common/state.h"
#include "ui/dialogs.h"

// Set by the command line.
extern int unattended_install;
extern int unattended_remove;
extern int force_mode;
// --check: report what a run of the mode would do, change nothing; --json:
// that report as JSON.
extern int check_mode;
extern int json_output;
// How the dialogs are shown (--ui); unattended runs show none.
extern ui::Mode ui_mode;
// Settled by the restriction checks for the installation run.
extern char components[4096];
extern const char* archive_files[2];
extern int remove_config;
// Set by the installation run while an upgrade has removed the installed
// agent (keeping its configuration) and not yet installed the new one: a run
// that ends meanwhile says where it left the host.
extern int agent_removed_for_upgrade;

extern int help;
extern int show_version;
extern const char* product_codename;
extern char* opt_packages_not_installed;
extern const char* progName;
extern char* progPath;
extern const char* dirPath;

void parseCmdLine(int argc, char** argv);
[[noreturn]] void usage(int errCode);
[[noreturn]] void report_ver();
void check_root(const char* prog_name);
char* getProgPath(const char* progName);
