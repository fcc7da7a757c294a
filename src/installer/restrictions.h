// Checks that decide whether the run may go on, and settle the action.
#pragma once

#include <cstddef>

#include "common/state.h"
#include "installer/check_result.h"
#include "installer/driver.h"

void check_restrictions();
int check_archive_packages(const char** archive_files);
int get_installed();
installAction ask_action(int unattended_install, int unattended_remove);
int selectComponents();
int check_selinux();
int check_disk_space(char* msg, std::size_t buf_size);
int check_cvnbdmig64();

// The refusal shown for a result of check_hqc_version (untranslated), or
// null for 0: the host is supported.
const char* hqc_refusal_message(int result);

// The checks, each as a result that a real run acts on and a preflight
// reports. The bundle holds the listed files: a warning when some are
// missing, refused when all are.
CheckResult archive_result(const char** archive_files);
// Whether the agent is installed, in its message; refused when removing
// finds none.
CheckResult installed_agent_result(bool installed, bool removing);
// A warning when SELinux is present.
CheckResult selinux_result();
// Refused with the probe's text when there is too little space (an
// interactive run asks again instead).
CheckResult disk_space_result();
// The platform version check, refused with the message for its result.
CheckResult platform_result();
// Refused when a 64-bit migration library is installed.
CheckResult migration_library_result();
