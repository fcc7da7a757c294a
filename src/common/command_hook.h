// The runners report each command they start and collect; the owner of the
// host lock records them. exec must not call up into the driver, so the
// driver registers what happens.
#pragma once

#include <sys/types.h>

// pid runs cmd (the shell that runs the command line).
using CommandStarted = void (*)(pid_t pid, const char* cmd);
// The command that ran as pid has been collected (or can no longer be).
using CommandEnded = void (*)(pid_t pid);

// Records the hooks; main does this before the first command.
void command_hook_setup(CommandStarted started, CommandEnded ended);

// Called by the runners; nothing happens while no hook is recorded.
void command_started(pid_t pid, const char* cmd);
void command_ended(pid_t pid);
