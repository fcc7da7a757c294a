/*
 * Globals shared across the installer: unattended and mode flags, the chosen components, the
 * bundle's file list and the removal options.
 */
#include "installer/driver.h"

int unattended_install = 0;
int unattended_remove = 0;
int force_mode = 0;
int check_mode = 0;
int json_output = 0;
ui::Mode ui_mode = ui::Mode::Auto;
char components[4096] = "";
// Null-terminated, as archive_result's loop requires.
const char* archive_files[2] = {"installer-cli", nullptr};
int remove_config = 1;
int agent_removed_for_upgrade = 0;
