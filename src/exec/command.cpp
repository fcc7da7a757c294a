#include "exec/command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "common/command_hook.h"
#include "common/interrupt.h"
#include "exec/log.h"
#include "exec/text.h"

namespace {

// Appends blocks to the caller's text. The caller's pointer is updated on
// every growth, so it stays a valid malloc'ed text whatever happens later.
struct Capture {
    char** mess;
    std::size_t used = 0;
    std::size_t capacity = 0;
    bool failed = false;

    bool append(const char* block, std::size_t n, const char* cmd) {
        if (failed)
            return false;
        if (used + n + 1 > capacity) {
            // Doubling keeps a long output from costing one copy per block.
            std::size_t want = capacity ? capacity : 2 * COMMAND_BLOCK;
            while (want < used + n + 1)
                want *= 2;
            char* grown = static_cast<char*>(std::realloc(*mess, want));
            if (!grown) {
                // What was captured so far stays with the caller, terminated;
                // an earlier command's text must not pass for this one's.
                if (used == 0 && *mess)
                    (*mess)[0] = '\0';
                failed = true;
                write_log("execCmd: out of memory, output of %s is cut after %zu bytes\n", cmd, used);
                return false;
            }
            *mess = grown;
            capacity = want;
        }
        std::memcpy(*mess + used, block, n);
        used += n;
        (*mess)[used] = '\0';
        return true;
    }
};

// While a spinner thread draws, the screen is its own: the main thread leaves
// a size change to it.
std::atomic<bool> spinner_draws{false};

char running_text[TEXT_BUF];
std::atomic<std::size_t> running_length{0};

}  // namespace

RunningCommand::RunningCommand(const char* cmd) {
    running_length.store(0, std::memory_order_release);
    const std::size_t n = strnlen(cmd, TEXT_BUF - 1);
    std::memcpy(running_text, cmd, n);
    running_length.store(n, std::memory_order_release);
}

RunningCommand::~RunningCommand() {
    running_length.store(0, std::memory_order_release);
}

std::size_t running_command(const char** text) {
    *text = running_text;
    return running_length.load(std::memory_order_acquire);
}

void read_command_output(FILE* stream, const char* cmd, char** mess) {
    char block[COMMAND_BLOCK + 1];
    Capture capture{mess};
    int stuck = 0;
    while (!std::feof(stream)) {
        errno = 0;
        const std::size_t n = std::fread(block, 1, COMMAND_BLOCK, stream);
        const int readErrno = errno;
        if (n > 0) {
            block[n] = '\0';
            if (mess)
                capture.append(block, n, cmd);
            write_log("%s", block);
        }
        if (std::ferror(stream)) {
            write_log("error in reading output of command %s\n", cmd);
            // An interrupted read is retried for as long as it takes; any
            // other error that brings nothing and no end of file may repeat
            // for ever, so it gets a bounded number of tries.
            if (n > 0 || readErrno == EINTR)
                stuck = 0;
            else if (!std::feof(stream) && ++stuck >= COMMAND_READ_RETRIES)
                break;
        }
    }
}

namespace {

// As popen(cmd, "r") starts it: "sh -c cmd" with its standard output on a
// pipe, everything else inherited. Our own descriptors are close-on-exec, so
// the command gets none of them (the host lock's among them).
CommandPipe spawn_shell(const char* cmd) {
    CommandPipe command;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return command;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Also where the pipe's end is descriptor 1 already: then the copy only
    // loses close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char sh[] = "sh";
    char dashC[] = "-c";
    char* const argv[] = {sh, dashC, const_cast<char*>(cmd), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return command;
    }
    command.pid = pid;
    command.stream.reset(fdopen(out[0], "r"));
    if (!command.stream)
        close(out[0]);
    return command;
}

// The command's wait status, as pclose collects it; -1 when it cannot be.
int collect(CommandPipe& command) {
    command.stream.reset();
    int status = 0;
    pid_t got;
    do {
        got = waitpid(command.pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    const pid_t pid = std::exchange(command.pid, -1);
    command_ended(pid);
    return got == pid ? status : -1;
}

}  // namespace

CommandPipe::CommandPipe(CommandPipe&& other) noexcept
    : pid(std::exchange(other.pid, -1)), stream(std::move(other.stream)) {}

CommandPipe::~CommandPipe() {
    if (pid > 0)
        collect(*this);
}

CommandPipe open_command(const char* cmd) {
    interrupt_safe_point();
    std::fflush(stdout);
    CommandPipe command = spawn_shell(cmd);
    if (command.pid > 0)
        command_started(command.pid, cmd);
    if (!command)
        write_log("Error on popen(%s)\n", cmd);
    return command;
}

int close_command(CommandPipe command, const char* cmd) {
    if (interrupt_pending())
        interrupt_leave();
    const int status = collect(command);
    if (status == -1)
        write_log("error in pclose(%s)\n", cmd);
    return status;
}

namespace {

// Waits for output on the pipe, the wake-up descriptor and, while it is
// watched, the terminal; an interrupt reads as the end of the output.
ssize_t watchedRead(void* cookie, char* buf, std::size_t size) {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    // The terminal is asked for input until keys are found typed ahead: they
    // stay for the next question, and from then on only a hang-up is asked
    // for, so they do not wake this wait over and over.
    short terminalEvents = POLLIN;
    // A size change the screen has yet to follow asks to be called again.
    int followIn = -1;
    for (;;) {
        if (interrupt_pending())
            return 0;
        pollfd fds[3] = {{fd, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}, {STDIN_FILENO, terminalEvents, 0}};
        const nfds_t n = terminal_watched() ? 3 : 2;
        // An interrupted wait is an interrupted read to the stream's reader,
        // unless it was an exit signal.
        const int ready = poll(fds, n, followIn);
        if (ready < 0)
            return interrupt_pending() ? 0 : -1;
        if (n == 3 && fds[2].revents != 0 && !terminal_events_lost(fds[2].revents))
            terminalEvents = 0;
        if (interrupt_pending())
            return 0;
        // Woken by a size change: the command goes on, the screen follows.
        if (fds[1].revents != 0)
            drain_wakeups();
        if (ready == 0 || fds[1].revents != 0)
            followIn = spinner_draws.load() ? -1 : follow_size();
        if (fds[0].revents != 0) {
            return read(fd, buf, size);
        }
    }
}

// The spinner is told to stop by the runner; after an interrupt it might be
// caught inside the screen library by a terminal that went away, so it gets a
// bounded wait and is otherwise left behind (the run is ending).
void stop_spinner(pthread_t thread) {
    if (!interrupt_pending()) {
        pthread_join(thread, nullptr);
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 2;
    if (pthread_timedjoin_np(thread, nullptr, &deadline) != 0)
        abandon_screen();
}

}  // namespace

FilePtr watch_output(int fd) {
    cookie_io_functions_t io{};
    io.read = watchedRead;
    return FilePtr(fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "r", io));
}

int execCmd3(const char* cmd, char** mess, progressRoutine progress_func, const char* progr_msg) {
    const RunningCommand running(cmd);
    CommandPipe command = open_command(cmd);
    if (!command)
        return -1;

    progress_func_arg arg;
    pthread_t thread{};
    bool threadStarted = false;
    if (progress_func) {
        arg.is_running = 1;
        copy_cut(arg.message, sizeof arg.message,
                 progr_msg ? progr_msg : _("Please wait while downloading is in progress"));
        spinner_draws.store(true);
        const int rc = pthread_create(&thread, nullptr, progress_func, &arg);
        if (rc != 0)
            write_log("can't start thread: %s\n", std::strerror(rc));
        else
            threadStarted = true;
        spinner_draws.store(threadStarted);
    }

    if (FilePtr output = watch_output(fileno(command.stream.get())))
        read_command_output(output.get(), cmd, mess);
    else
        read_command_output(command.stream.get(), cmd, mess);

    // The animation must be off the screen before anyone draws again.
    arg.is_running = 0;
    if (threadStarted)
        stop_spinner(thread);
    spinner_draws.store(false);
    const int status = close_command(std::move(command), cmd);
    if (status == -1)
        return -1;
    if (WIFEXITED(status)) {
        write_log("execCmd: %s [%d]\n", cmd, WEXITSTATUS(status));
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        write_log("command %s got signal %d\n", cmd, WTERMSIG(status));
        return -1;
    }
    write_log("execCmd: %s\n", cmd);
    return -1;
}

int execCmd2(const char* cmd, char** mess) {
    return execCmd3(cmd, mess, nullptr, nullptr);
}

int execCmd(const char* cmd) {
    return execCmd2(cmd, nullptr);
}

CapturedText::~CapturedText() {
    std::free(text);
}
