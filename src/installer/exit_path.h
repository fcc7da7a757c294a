// The one way out of a run, whichever face shows the dialogs: a fatal error,
// the orderly exit with a code, and the run ended by an exit signal or a lost
// terminal. Each leaves the face, logs and ends the process.
#pragma once

// Logs the message, shows it (the error box, the plain error text, or
// standard error without a person to answer) and ends through insExit.
[[noreturn]] void Error(int errCode, const char* text, ...) __attribute__((format(printf, 2, 3)));
// Leaves the face, logs the exit code and exits with it.
[[noreturn]] void insExit(int errcode);
// Error for a message already made: the way out that the lower layers'
// fatal errors take (recorded with fatal_setup).
[[noreturn]] void report_fatal(int code, const char* message);
// The way out of a run interrupted by an exit signal or a lost terminal
// (recorded with interrupt_setup): leaves the face, logs the command that
// was running, the lost terminal and the exit code, and ends by the signal
// (or with the lost terminal's status).
[[noreturn]] void end_interrupted_run();
