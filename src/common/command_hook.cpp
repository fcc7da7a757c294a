/*
 * Keeps the two runner hooks in atomics, so a hook stored once by command_hook_setup is seen by
 * whichever thread starts a command.
 */
#include "common/command_hook.h"

#include <atomic>

namespace {

std::atomic<CommandStarted> on_started{nullptr};
std::atomic<CommandEnded> on_ended{nullptr};

}  // namespace

void command_hook_setup(CommandStarted started, CommandEnded ended) {
    on_started.store(started);
    on_ended.store(ended);
}

void command_started(pid_t pid, const char* cmd) {
    // The hook is loaded once, so a hook cleared meanwhile is never called as null.
    if (CommandStarted hook = on_started.load())
        hook(pid, cmd);
}

void command_ended(pid_t pid) {
    if (CommandEnded hook = on_ended.load())
        hook(pid);
}
