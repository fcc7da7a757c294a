// The screens that frame a run, asked of the dialog interface: welcome,
// licence agreement and finish.
#pragma once

#include <string>

#include "common/state.h"
#include "installer/check_result.h"

// Returns when the user goes on; a cancel ends the run with EXIT_CANCELLED.
void show_welcome_screen();
// Where the bundle's LICENSE is, or "" when it cannot be found.
std::string licence_path();
// Refused when there is no licence to show (path empty).
CheckResult licence_result(const std::string& path);
// The bundle's LICENSE: 1 accepted, 0 declined; a missing file is fatal.
int license_agreement_show();
int show_finish_screen(installAction act, int show_reboot, int reboot_is_default);
