// Shell-command runners: exit status, captured output, optional spinner thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>

#include "exec/file.h"

// Shared by the runner and its spinner thread for one call.
typedef struct progress_func_arg_t {
    std::atomic<int> is_running;
    char message[4096];
} progress_func_arg;

// Output is read and logged in blocks of this many bytes.
inline constexpr std::size_t COMMAND_BLOCK = 4095;
// Failed reads in a row, bringing nothing and no end of file, after which
// the output is given up on (an interrupted read does not count).
inline constexpr int COMMAND_READ_RETRIES = 100;

using progressRoutine = void* (*)(void*);

// Exit code 0-255, or -1 when the command cannot be started, its status
// cannot be collected or it was killed. *mess (if given) is a caller-owned
// malloc'ed text, replaced only when the command prints something.
int execCmd3(const char* cmd, char** mess, progressRoutine progress_func, const char* progr_msg);
int execCmd2(const char* cmd, char** mess);
int execCmd(const char* cmd);

// Owns a text captured by the runners and frees it with free().
struct CapturedText {
    char* text = nullptr;
    CapturedText() = default;
    CapturedText(const CapturedText&) = delete;
    CapturedText& operator=(const CapturedText&) = delete;
    ~CapturedText();
    // Hands the text to a new owner, who frees it with free().
    char* release() {
        char* owned = text;
        text = nullptr;
        return owned;
    }
};

// The reading loop of execCmd3: reads stream to its end in blocks, logs each
// block and appends it to *mess (if mess is given).
void read_command_output(FILE* stream, const char* cmd, char** mess);

// A command started through the shell ("/bin/sh -c"), with its standard
// output to read; standard input and error are the installer's own.
struct CommandPipe {
    pid_t pid = -1;
    FilePtr stream;
    CommandPipe() = default;
    CommandPipe(CommandPipe&& other) noexcept;
    CommandPipe& operator=(CommandPipe&&) = delete;
    CommandPipe(const CommandPipe&) = delete;
    // A command nobody collected is collected here, as pclose would.
    ~CommandPipe();
    explicit operator bool() const { return pid > 0 && stream; }
};

// Starts cmd through the shell with its output to read, after flushing our
// own output: the command's messages must not overtake it, and an exit
// signal while it runs must not lose it. Empty (logged) when it cannot start.
// An interrupt (exit signal, lost terminal) ends the run here instead: no
// command starts after one. The started command is reported through
// command_started (common/command_hook.h).
CommandPipe open_command(const char* cmd);

// Ends a runner's wait for cmd: an interrupt leaves the run here (the command
// is left to run on, without the reader of its output; the log names it).
// Otherwise the command's wait status, or -1 (logged) when it cannot be
// collected. Either way the command is reported through command_ended.
int close_command(CommandPipe command, const char* cmd);

// Reads a command's output (the descriptor of its pipe) through a stream that
// reaches its end early when the run is interrupted: an exit signal, or the
// watched terminal hanging up. The descriptor stays open.
FilePtr watch_output(int fd);

// The command line a runner is waiting for, kept so that the way out of an
// interrupted run can name it: set while the command runs, cleared after its
// status has been collected.
struct RunningCommand {
    explicit RunningCommand(const char* cmd);
    ~RunningCommand();
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;
};

// The command line a runner is waiting for (cut to 4095 bytes, unterminated)
// and its length; 0 when none runs.
std::size_t running_command(const char** text);
