// The host lock on real files and real processes: who holds it as another
// process sees it, a command that outlives its run, a record that names a
// dead or recycled process, the query that takes nothing, and what may lie
// at the lock path.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exec/command.h"
#include "exec/processes.h"
#include "installer/host_lock.h"
#include "temp_log.h"

namespace fs = std::filesystem;

namespace {

// Each test's lock file sits in TempLog's scratch folder. TearDown releases any lock this process
// still holds and resets the kind to Unknown, so a lock or kind left by one test cannot leak into
// the next.
struct HostLock : TempLog {
    std::string lockFile;
    void SetUp() override {
        TempLog::SetUp();
        lockFile = (dir / "kelvarin-install.lock").string();
    }
    void TearDown() override {
        release_host_lock();
        set_host_lock_kind(LockKind::Unknown);
        TempLog::TearDown();
    }
};

// This kernel's own lock, and the one an older kernel (before 3.15) falls
// back to: every run on a host uses the same kind.
const std::pair<const char*, LockKind> kKinds[] = {
    {"open-file-description lock", LockKind::Unknown},
    {"flock, as on an older kernel", LockKind::Flock},
};

// A child process that takes the lock and holds it until released (the
// pipe closed) or killed.
struct Holder {
    // pid is the forked child, or -1 when there is none or it has been reaped. release is the
    // write end of the pipe the child blocks on.
    pid_t pid = -1;
    int release = -1;
    // The child tries the lock and reports the resulting state as one byte. It then blocks until
    // the parent closes release and its read sees end of file. The parent waits for that byte, so
    // when the constructor returns the child has already tried the lock. If a pipe cannot be made,
    // pid stays -1 and took stays false.
    explicit Holder(const std::string& path, runMode mode) {
        int ready[2];
        int hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(hold[1]);
            // The state travels as a byte offset from '0', and the parent compares it with '0' +
            // FREE.
            const char state = static_cast<char>('0' + take_host_lock(path.c_str(), mode).state);
            (void)!write(ready[1], &state, 1);
            char byte;
            (void)!read(hold[0], &byte, 1);
            // _exit leaves the forked copy of the test process without running gtest's or the
            // library's exit handlers.
            _exit(0);
        }
        // With its own write end closed, the parent's read returns nothing if the child dies
        // before writing. state then stays 0, which is not '0' + FREE, so took is false.
        close(ready[1]);
        close(hold[0]);
        release = hold[1];
        char state = 0;
        (void)!read(ready[0], &state, 1);
        close(ready[0]);
        took = state == '0' + HostHolder::FREE;
    }
    bool took = false;
    // With a signal, the child is killed while it still holds the lock. Without one, closing
    // release ends its wait and it exits. Setting pid to -1 lets the destructor's second call do
    // nothing.
    void end(int sig = 0) {
        if (pid <= 0)
            return;
        if (sig)
            kill(pid, sig);
        close(release);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Holder() { end(); }
};

// A shell that runs a program as its child, as the runners' shell runs a tool.
struct ShellWithTool {
    pid_t shell = -1;
    // tool is the shell's child as process_child finds it. It stays 0 if none appears within 10
    // seconds.
    pid_t tool = 0;
    ShellWithTool() {
        char sh[] = "sh";
        char c[] = "-c";
        // The trailing ":" gives sh one more command after sleep, so sh runs sleep as a child
        // process instead of turning into it.
        char script[] = "sleep 60; :";
        char* const argv[] = {sh, c, script, nullptr};
        posix_spawn(&shell, "/bin/sh", nullptr, nullptr, argv, environ);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((tool = process_child(shell)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void end() {
        if (shell <= 0)
            return;
        // Only the shell is this process's child, so only the shell is reaped.
        kill(tool, SIGKILL);
        kill(shell, SIGKILL);
        waitpid(shell, nullptr, 0);
        shell = -1;
    }
    ~ShellWithTool() { end(); }
};

// Waits until pid has ended without being collected.
bool pollUntilZombie(pid_t pid) {
    // This polls up to 1000 times, 10 ms apart, or about 10 seconds. In /proc/<pid>/stat the state
    // letter follows the command name in parentheses, so ") Z " marks a zombie.
    for (int i = 0; i < 1000; ++i) {
        if (slurp("/proc/" + std::to_string(pid) + "/stat").find(") Z ") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// This runs for both lock kinds and both ways a holder ends: by closing its pipe, and by SIGKILL.
TEST_F(HostLock, AnotherRunSeesTheHolderUntilItEndsHoweverItEnds) {
    for (const auto& [kindName, kind] : kKinds)
    for (int sig : {0, SIGKILL}) {
        SCOPED_TRACE(std::string(kindName) + (sig ? ", killed" : ", ended"));
        set_host_lock_kind(kind);
        Holder holder(lockFile, RUN_REMOVING);
        ASSERT_TRUE(holder.took);
        struct stat st {};
        ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
        // The lock file is created with mode 0600.
        EXPECT_EQ(st.st_mode & 07777, 0600u);

        for (const bool query : {true, false}) {
            SCOPED_TRACE(query ? "host_holder" : "take_host_lock");
            const std::string before = slurp(lockFile);
            // A query and a take that finds the host busy both report the same holder. They give
            // its pid, its start time, the mode "remove" from RUN_REMOVING, and a non-empty since.
            const HostHolder h = query ? host_holder(lockFile.c_str()) : take_host_lock(lockFile.c_str(), RUN_INSTALLING);
            EXPECT_EQ(h.state, HostHolder::RUN);
            EXPECT_EQ(h.pid, holder.pid);
            EXPECT_EQ(h.start, process_start_time(holder.pid));
            EXPECT_EQ(h.mode, "remove");
            EXPECT_FALSE(h.since.empty());
            EXPECT_EQ(slurp(lockFile), before) << "a run that finds the host busy writes nothing";
            const std::string told = holder_message(h, lockFile.c_str(), false);
            EXPECT_NE(told.find("process " + std::to_string(holder.pid) + ", started " + h.since + ", is removing (--remove)"),
                      std::string::npos)
                << told;
        }
        holder.end(sig);
        // However the holder ended, the host is free again. A second take by a process that
        // already holds the lock still returns FREE with its own pid. An Unknown kind turns into
        // OpenFileDescription once a lock is taken.
        EXPECT_EQ(host_holder(lockFile.c_str()).state, HostHolder::FREE);
        ASSERT_EQ(take_host_lock(lockFile.c_str(), RUN_INSTALLING).state, HostHolder::FREE);
        EXPECT_EQ(take_host_lock(lockFile.c_str(), RUN_INSTALLING).pid, getpid());
        EXPECT_EQ(host_lock_kind(), kind == LockKind::Unknown ? LockKind::OpenFileDescription : kind);
        release_host_lock();
    }
}

// The query is run on a host just released, and the file's bytes must not change.
TEST_F(HostLock, TheQueryLeavesAFreeHostFreeAndWritesNothing) {
    for (const auto& [kindName, kind] : kKinds) {
        SCOPED_TRACE(kindName);
        set_host_lock_kind(kind);
        ASSERT_EQ(take_host_lock(lockFile.c_str(), RUN_INSTALLING).state, HostHolder::FREE);
        release_host_lock();
        const std::string before = slurp(lockFile);
        EXPECT_EQ(host_holder(lockFile.c_str()).state, HostHolder::FREE);
        EXPECT_EQ(slurp(lockFile), before);
        // The next run takes the host, and the query names it.
        Holder next(lockFile, RUN_REMOVING);
        EXPECT_TRUE(next.took);
        const HostHolder h = host_holder(lockFile.c_str());
        EXPECT_EQ(h.state, HostHolder::RUN);
        EXPECT_EQ(h.pid, next.pid);
    }
}

TEST_F(HostLock, LockFolderIsTheFirstThatExists) {
    const std::string run = (dir / "run-lock").string();
    const std::string var = (dir / "var-lock").string();
    fs::create_directory(var);
    // host_lock_path returns the lock name inside the first folder in the list that exists, so
    // var-lock is used until run-lock is created.
    EXPECT_EQ(host_lock_path({run, var}), var + "/kelvarin-install.lock");
    fs::create_directory(run);
    EXPECT_EQ(host_lock_path({run, var}), run + "/kelvarin-install.lock");
    // Neither: the message names the first.
    const std::string none = (dir / "none").string();
    EXPECT_EQ(host_lock_path({none}), none + "/kelvarin-install.lock");
}

TEST_F(HostLock, ACommandThatOutlivesItsRunKeepsTheHostBusyUntilItEnds) {
    for (const auto& [kindName, kind] : kKinds) {
    SCOPED_TRACE(kindName);
    set_host_lock_kind(kind);
    // Each kind starts from a missing lock file.
    fs::remove(lockFile);
    ASSERT_EQ(take_host_lock(lockFile.c_str(), RUN_INSTALLING).state, HostHolder::FREE);
    ShellWithTool command;
    ASSERT_GT(command.tool, 0);
    // Only the first word of the command line is kept, as h.command and the record's "command
    // ./installer/pm.sh" line show.
    record_command(command.shell, "./installer-cli --verbose -i Manifest 2>&1");
    // The run ends without collecting its command, as a killed run does.
    release_host_lock();

    for (const bool query : {true, false}) {
        SCOPED_TRACE(query ? "host_holder" : "take_host_lock");
        const HostHolder h = query ? host_holder(lockFile.c_str()) : take_host_lock(lockFile.c_str(), RUN_INSTALLING);
        // The kernel lock is free, yet the host counts as busy while the recorded shell lives.
        // h.pid is the run that recorded it, which is this process. The message names the tool's
        // pid, not the shell's.
        EXPECT_EQ(h.state, HostHolder::COMMAND);
        EXPECT_EQ(h.command_pid, command.shell);
        EXPECT_EQ(h.tool_pid, command.tool);
        EXPECT_EQ(h.command, "./installer-cli");
        EXPECT_EQ(h.pid, getpid());
        const std::string told = holder_message(h, lockFile.c_str(), false);
        EXPECT_NE(told.find("the command ./installer-cli (process " + std::to_string(command.tool) + ")"),
                  std::string::npos)
            << told;
    }
    // A run that found the command running did not take the host.
    Holder other(lockFile, RUN_INSTALLING);
    // A run in another process that meets the live command does not take the host.
    EXPECT_FALSE(other.took);
    other.end();

    command.end();
    // Once the command has ended, the host can be taken again.
    EXPECT_EQ(take_host_lock(lockFile.c_str(), RUN_INSTALLING).state, HostHolder::FREE);
    release_host_lock();
    }
}

TEST_F(HostLock, CollectedCommandIsClearedFromTheRecord) {
    ASSERT_EQ(take_host_lock(lockFile.c_str(), RUN_INSTALLING).state, HostHolder::FREE);
    ShellWithTool command;
    record_command(command.shell, "./installer/pm.sh --install kel");
    EXPECT_NE(slurp(lockFile).find("command ./installer/pm.sh\n"), std::string::npos);
    // clear_command removes the command lines only for the pid that was recorded.
    clear_command(command.shell + 1);  // not the recorded one: nothing changes
    EXPECT_NE(slurp(lockFile).find("command ./installer/pm.sh\n"), std::string::npos);
    clear_command(command.shell);
    EXPECT_EQ(slurp(lockFile).find("command"), std::string::npos);
    release_host_lock();
    EXPECT_EQ(host_holder(lockFile.c_str()).state, HostHolder::FREE);
}

// Writes a record as an earlier run would have left it.
void writeRecord(const std::string& path, pid_t pid, unsigned long long start, pid_t command,
                 unsigned long long commandStart) {
    // The record has a header line, then "key value" lines for the run and for its command. since
    // and mode are fixed text here.
    std::ofstream(path) << "kelvarin-install lock\npid " << pid << "\nstart " << start
                        << "\nsince 2026-12-13T02:07:00+0000\nmode install\ncommand-pid " << command
                        << "\ncommand-start " << commandStart << "\ncommand ./installer-cli\n";
    chmod(path.c_str(), 0600);
}

// A recorded pid keeps the host busy only while that process is alive and its start time matches.
// A reused pid, a zombie, a live run without the kernel lock, a file without the header line, and
// an empty file all leave the host FREE.
TEST_F(HostLock, ARecordCountsOnlyForTheVeryProcessItNames) {
    // A zombie: ended, not yet collected.
    const pid_t zombie = fork();
    if (zombie == 0)
        _exit(0);
    ASSERT_GT(zombie, 0);
    ASSERT_TRUE(pollUntilZombie(zombie));
    const pid_t self = getpid();
    const unsigned long long selfStart = process_start_time(self);
    struct Case {
        const char* name;
        std::function<void()> write;
        HostHolder::State state;
    };
    const std::vector<Case> cases = {
        {"command alive, same start", [&] { writeRecord(lockFile, 1, 1, self, selfStart); }, HostHolder::COMMAND},
        {"command id used again (another start)", [&] { writeRecord(lockFile, 1, 1, self, selfStart + 1); },
         HostHolder::FREE},
        {"command ended, not collected", [&] { writeRecord(lockFile, 1, 1, zombie, process_start_time(zombie)); },
         HostHolder::FREE},
        // Only the kernel lock says a run holds the host; its record alone does not.
        {"run alive, lock not held", [&] { writeRecord(lockFile, self, selfStart, 0, 0); }, HostHolder::FREE},
        {"no record of ours", [&] { std::ofstream(lockFile) << "pid 1\ncommand-pid " << self << "\n"; },
         HostHolder::FREE},
        {"empty file", [&] { std::ofstream(lockFile).flush(); }, HostHolder::FREE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(lockFile);
        c.write();
        EXPECT_EQ(host_holder(lockFile.c_str()).state, c.state);
        // RUN_INTERACTIVE is used so a fresh record can be told from the planted one.
        const HostHolder taken = take_host_lock(lockFile.c_str(), RUN_INTERACTIVE);
        EXPECT_EQ(taken.state, c.state);
        // When the take succeeds, the record is rewritten with this process's pid and the mode
        // "interactive".
        if (taken.state == HostHolder::FREE) {
            EXPECT_NE(slurp(lockFile).find("pid " + std::to_string(self) + "\n"), std::string::npos);
            EXPECT_NE(slurp(lockFile).find("mode interactive\n"), std::string::npos);
        }
        release_host_lock();
    }
    // This reaps the zombie kept alive for the cases above.
    waitpid(zombie, nullptr, 0);
}

TEST_F(HostLock, MissingLockFileIsAFreeHostAndTheQueryCreatesNothing) {
    EXPECT_EQ(host_holder(lockFile.c_str()).state, HostHolder::FREE);
    // symlink_status also catches a dangling link, so nothing of any kind may be created at the
    // path.
    EXPECT_FALSE(fs::exists(fs::symlink_status(lockFile)));
}

TEST_F(HostLock, NewLockFileIsRootsAloneWhateverTheUmask) {
    // Umask 0277 would leave at most 0400, so mode 0600 shows the file's mode is not left to the
    // umask.
    const mode_t old = umask(0277);
    const HostHolder h = take_host_lock(lockFile.c_str(), RUN_INSTALLING);
    umask(old);
    ASSERT_EQ(h.state, HostHolder::FREE);
    struct stat st {};
    ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Each object planted at the lock path is refused by both the query and the take, with its own
// fault and a message that starts with the path. The file a link points to keeps its content. A
// dangling link's target is never created.
TEST_F(HostLock, WhatSomeoneElsePutAtThePathIsNeitherUsedNorWrittenThrough) {
    const std::string target = (dir / "target").string();
    struct Case {
        const char* name;
        std::function<void()> plant;
        LockFileFault fault;
    };
    const std::vector<Case> cases = {
        {"link to a file", [&] { fs::create_symlink(target, lockFile); }, LockFileFault::Link},
        {"link to nothing", [&] { fs::remove(target), fs::create_symlink(target, lockFile); }, LockFileFault::Link},
        {"FIFO", [&] { mkfifo(lockFile.c_str(), 0600); }, LockFileFault::NotRegular},
        {"folder", [&] { fs::create_directory(lockFile); }, LockFileFault::NotRegular},
        {"another user's file",
         [&] {
             std::ofstream(lockFile) << "kelvarin-install lock\n";
             (void)!chown(lockFile.c_str(), 65534, 65534);
         },
         LockFileFault::NotRoots},
        {"second name of another file", [&] { fs::create_hard_link(target, lockFile); }, LockFileFault::HardLinked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all is needed because an earlier case may have left a folder at the path.
        fs::remove_all(lockFile);
        // target is rewritten before every case so the content check below tests only this case.
        std::ofstream(target) << "precious\n";
        c.plant();
        for (const bool query : {true, false}) {
            SCOPED_TRACE(query ? "host_holder" : "take_host_lock");
            const HostHolder h =
                query ? host_holder(lockFile.c_str()) : take_host_lock(lockFile.c_str(), RUN_INSTALLING);
            EXPECT_EQ(h.state, HostHolder::REFUSED);
            EXPECT_EQ(h.fault, c.fault);
            const std::string told = holder_message(h, lockFile.c_str(), false);
            EXPECT_EQ(told.rfind("The lock file " + lockFile + " cannot be used: ", 0), 0u) << told;
        }
        if (fs::exists(target))
            EXPECT_EQ(slurp(target), "precious\n");
        else
            EXPECT_EQ(std::string(c.name), "link to nothing") << "nothing is created through a link";
    }
}

// execCmd2 runs a shell, and $$ is that shell. Its descriptor list must not show the lock file, so
// a command's process does not get the lock's descriptor.
TEST_F(HostLock, CommandsDoNotInheritTheLock) {
    ASSERT_EQ(take_host_lock(lockFile.c_str(), RUN_INSTALLING).state, HostHolder::FREE);
    char* out = nullptr;
    ASSERT_EQ(execCmd2("ls -l /proc/$$/fd/", &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out).find(lockFile), std::string::npos) << out;
    std::free(out);
}

}  // namespace
