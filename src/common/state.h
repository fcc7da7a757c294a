// Process-wide state that every layer shares: the driver sets it, the
// runners and the screens read it.
#pragma once

enum installAction {
    ACTION_INSTALL = 1,
    ACTION_UPGRADE = 2,
    ACTION_REMOVE = 3,
    ACTION_REMOVE_CONFLICT = 4,
    ACTION_DOWNLOAD = 5,
};

// State of a running installation tool, shared by the installation run,
// the progress-reporting runner and the progress display.
typedef struct progress_data_t {
    char message[4096];
    int progress;
    int num_parts;
    int part;
    int done;
    installAction action;
    void* data;  // the face's progress record (winSimpleProgress), or null: show nothing
} progress_data;

// 1 while the screen library runs (the full-screen face); 0 in plain mode
// and in unattended runs.
extern int innewt;
extern int unattended;
extern char* log_path;
extern installAction action;
extern progress_data progress;
// Gerund of an action for messages and titles; never translated here.
const char* get_action_name(installAction act);

// The product name is never translated; formats that show it are.
inline constexpr const char* PRODUCT_NAME = "Kelvarin";
inline constexpr const char* PRODUCT_FULL_NAME = "Kelvarin for Linux";
inline constexpr const char* DEFAULT_LOG_PATH = "/var/log/halcrest-kel-agent.log";
inline constexpr const char* INSTALLED_MANIFEST = "/usr/share/halcrest-kel-agent/Manifest";

// The process's exit codes. A run ended by a signal or a lost terminal ends
// by that signal instead (see common/interrupt.h).
enum exitCode {
    EXIT_DONE = 0,       // done; also --help and --version
    EXIT_FATAL = 1,      // a fatal error, shown and logged
    EXIT_USAGE = 2,      // a wrong invocation, not root, or no usable terminal
    EXIT_CANCELLED = 10, // cancelled or declined; unattended, too little disk space
    EXIT_BUSY = 75,      // another run holds the host: try again later (EX_TEMPFAIL)
};
