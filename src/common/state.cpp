/*
 * Starting values of the shared run state: installing, attended, no log path, zeroed progress.
 */
#include "common/state.h"

int innewt = 0;
int unattended = 0;
char* log_path = nullptr;
installAction action = ACTION_INSTALL;
progress_data progress = {};
int agent_removed_for_upgrade = 0;
