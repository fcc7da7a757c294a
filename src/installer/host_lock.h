// One run at a time. A run that can change the host holds a kernel lock on
// an open file: the kernel drops it however
// the process ends, so no stale lock can block a host. The descriptor is
// close-on-exec, so the tools, and any daemon a tool starts, never hold it.
// The file records who holds the host and the command that run is waiting
// for: a command that outlives its run (the run was killed) keeps the host
// busy until it ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "installer/check_result.h"

// Where the lock lives: the first of these folders that exists (Debian's
// /var/lock leads to /run/lock; an older system has /var/lock alone). The
// simulated host gives each host a /run/lock of its own.
inline constexpr const char* HOST_LOCK_NAME = "kelvarin-install.lock";
inline const std::vector<std::string> HOST_LOCK_FOLDERS = {"/run/lock", "/var/lock"};
std::string host_lock_path(const std::vector<std::string>& folders = HOST_LOCK_FOLDERS);

// The kernel lock: an open-file-description lock, or flock() on a kernel
// older than 3.15, which has none. Found on first use; a test may choose.
enum class LockKind { Unknown, OpenFileDescription, Flock };
LockKind host_lock_kind();
void set_host_lock_kind(LockKind kind);

// What a run does, as the record keeps it and the busy message names it.
enum runMode { RUN_INSTALLING, RUN_REMOVING, RUN_INTERACTIVE };

// Why a lock file is not used.
enum class LockFileFault { None, Link, NotRegular, NotRoots, HardLinked, CannotOpen, CannotLock };

// Who holds the host.
struct HostHolder {
    enum State {
        FREE,     // nobody (take_host_lock: this run holds it now)
        RUN,      // a run of the installer that is alive: pid, start, since, mode
        COMMAND,  // a command of a run that has ended is still running: command_pid, command, tool_pid
        UNKNOWN,  // locked, but the record names no live run
        REFUSED,  // the lock file cannot be trusted: fault, error
    } state = FREE;
    pid_t pid = 0;
    unsigned long long start = 0;  // clock ticks after boot, with pid the run's identity
    std::string since;             // the run's start, as the log stamps it
    std::string mode;              // "install", "remove" or "interactive"
    pid_t command_pid = 0;         // the shell that runs the command line
    unsigned long long command_start = 0;
    std::string command;           // the command line's first word
    pid_t tool_pid = 0;            // the program that shell runs, when found
    LockFileFault fault = LockFileFault::None;
    int error = 0;  // errno for CannotOpen and CannotLock
};

// Takes the lock at path for a run in mode, without waiting. FREE: taken,
// the descriptor is kept and the record names this run. Otherwise the host
// is busy (RUN, COMMAND, UNKNOWN) or the file is refused, and nothing was
// written.
HostHolder take_host_lock(const char* path, runMode mode);

// Who holds the host, found without taking the lock and without writing
// anything (a check that must not stop a real run from starting).
HostHolder host_holder(const char* path);

// Lets the lock go (the process's end does it too).
void release_host_lock();

// The record of the command this run waits for: set when the runner has
// started it, cleared when it has been collected.
void record_command(pid_t pid, const char* cmd);
void clear_command(pid_t pid);

// What the user is told about a busy host or a refused lock file: who holds
// it and what to do. translated false: the English text, for the log.
std::string holder_message(const HostHolder& holder, const char* path, bool translated);

// A holder as a check's result: FREE is ok; a busy host is refused with
// EXIT_BUSY, a lock file that cannot be used with EXIT_FATAL, each with
// holder_message's text.
CheckResult lock_result(const HostHolder& holder, const char* path);
// The preflight's look at the lock: who holds the host, without taking it.
CheckResult host_lock_check();

// main's step before its first entry: takes the lock for this run and
// records its commands from now on; otherwise says why on standard error,
// logs one entry and exits with EXIT_BUSY (busy) or EXIT_FATAL (the lock
// file is refused).
void hold_host(runMode mode);
