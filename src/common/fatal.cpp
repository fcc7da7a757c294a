/*
 * Ends the run on a fatal error through the way out stored by fatal_setup, falling back to stderr
 * and exit.
 */
#include "common/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<FatalExit> leave_run{nullptr};

}  // namespace

void fatal_setup(FatalExit leave) {
    leave_run.store(leave);
}

void fatal_exit(int code, const char* message) {
    if (FatalExit leave = leave_run.load())
        leave(code, message);
    // Reached with no way out recorded, or if the recorded one returns.
    std::fprintf(stderr, "%s\n", message);
    std::exit(code);
}
