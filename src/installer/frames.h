// The screens that frame a run, asked of the dialog interface: welcome,
// licence agreement and finish.
#pragma once

#include "common/state.h"

// Returns when the user goes on; a cancel ends the run with EXIT_CANCELLED.
void show_welcome_screen();
// The bundle's LICENSE: 1 accepted, 0 declined; a missing file is fatal.
int license_agreement_show();
int show_finish_screen(installAction act, int show_reboot, int reboot_is_default);
