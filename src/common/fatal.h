// exec finds fatal errors but must not draw: the screen's owner records how they end the run.
#pragma once

// Shows and logs message, then ends the process with code; never returns.
using FatalExit = void (*)(int code, const char* message);

// Records the way out; main does this first thing.
void fatal_setup(FatalExit leave);

// Ends the process through the recorded way out. With none recorded (unit
// tests), message goes to stderr and the process exits with code.
[[noreturn]] void fatal_exit(int code, const char* message);
