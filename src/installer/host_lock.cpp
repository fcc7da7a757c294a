#include "installer/host_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/command_hook.h"
#include "common/state.h"
#include "exec/log.h"
#include "exec/processes.h"
#include "exec/text.h"

namespace {

// The record is rewritten whole, at one size, in one write, so that a reader
// never sees the tail of an older, longer one.
constexpr std::size_t RECORD_SIZE = 512;
constexpr const char* RECORD_HEAD = "kelvarin-install lock";

int lock_fd = -1;
HostHolder own;  // this run's record while it holds the lock

struct flock whole_file(short type) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fl;
}

std::string record_text(const HostHolder& h) {
    std::string text = strfmt("%s\npid %d\nstart %llu\nsince %s\nmode %s\n", RECORD_HEAD, static_cast<int>(h.pid),
                              h.start, h.since.c_str(), h.mode.c_str());
    if (h.command_pid > 0)
        text += strfmt("command-pid %d\ncommand-start %llu\ncommand %s\n", static_cast<int>(h.command_pid),
                       h.command_start, h.command.c_str());
    text.resize(RECORD_SIZE, '\n');
    return text;
}

void write_record() {
    if (lock_fd < 0)
        return;
    const std::string text = record_text(own);
    if (pwrite(lock_fd, text.data(), text.size(), 0) < 0) {
        // The kernel lock still holds the host; only its description is lost.
    }
}

HostHolder parse_record(const std::string& text) {
    HostHolder h;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != RECORD_HEAD)
        return h;
    while (std::getline(in, line)) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        const std::string key = line.substr(0, blank);
        const std::string value = line.substr(blank + 1);
        const long long number = std::strtoll(value.c_str(), nullptr, 10);
        if (key == "pid")
            h.pid = static_cast<pid_t>(number);
        else if (key == "start")
            h.start = std::strtoull(value.c_str(), nullptr, 10);
        else if (key == "since")
            h.since = value;
        else if (key == "mode")
            h.mode = value;
        else if (key == "command-pid")
            h.command_pid = static_cast<pid_t>(number);
        else if (key == "command-start")
            h.command_start = std::strtoull(value.c_str(), nullptr, 10);
        else if (key == "command")
            h.command = value;
    }
    return h;
}

// The record as its writer left it: two reads that agree.
std::string read_record(int fd) {
    std::string last;
    for (int tries = 0; tries < 10; ++tries) {
        char buf[RECORD_SIZE];
        const ssize_t n = pread(fd, buf, sizeof buf, 0);
        std::string text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (tries > 0 && text == last)
            return text;
        last = std::move(text);
    }
    return "";
}

// Who the record names, judged against the processes that run now. held:
// someone holds the kernel lock; then a record that names no live process is
// UNKNOWN (a run that has just taken the lock has not written it yet).
HostHolder judge(int fd, bool held) {
    HostHolder h = parse_record(read_record(fd));
    if (held && process_alive(h.pid, h.start)) {
        h.state = HostHolder::RUN;
    } else if (process_alive(h.command_pid, h.command_start)) {
        h.state = HostHolder::COMMAND;
        h.tool_pid = process_child(h.command_pid);
    } else {
        h.state = held ? HostHolder::UNKNOWN : HostHolder::FREE;
    }
    return h;
}

// How often, and how far apart, a held lock whose record names no live
// process is looked at again: a second in all.
constexpr int UNKNOWN_TRIES = 50;
constexpr auto UNKNOWN_PAUSE = std::chrono::milliseconds(20);

LockKind lock_kind = LockKind::Unknown;

// The kernel lock, taken without waiting: 0, EAGAIN when another holds it,
// or why it cannot be taken. A kernel older than 3.15 has no
// open-file-description locks; flock() is one too, on older kernels.
int try_lock(int fd) {
    if (lock_kind != LockKind::Flock) {
        struct flock fl = whole_file(F_WRLCK);
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
            lock_kind = LockKind::OpenFileDescription;
            return 0;
        }
        if (errno != EINVAL)
            return errno == EACCES ? EAGAIN : errno;
        lock_kind = LockKind::Flock;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return 0;
    return errno == EWOULDBLOCK ? EAGAIN : errno;
}

// Whether /proc/locks lists a lock on fd's file that someone holds (not
// one waited for): how an older kernel tells without taking the lock.
bool listed_in_proc_locks(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    const std::string file = strfmt(" %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                                    static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
        if (line.find("->") == std::string::npos && line.find(file) != std::string::npos)
            return true;
    return false;
}

// Whether someone holds the kernel lock on fd's file, found without taking
// it; -1 (errno set) when that cannot be told.
int lock_held(int fd) {
    if (lock_kind != LockKind::Flock) {
        struct flock fl = whole_file(F_WRLCK);
        if (fcntl(fd, F_OFD_GETLK, &fl) == 0)
            return fl.l_type != F_UNLCK;
        if (errno != EINVAL)
            return -1;
        lock_kind = LockKind::Flock;
    }
    return listed_in_proc_locks(fd);
}

HostHolder refused(LockFileFault fault, int error = 0) {
    HostHolder h;
    h.state = HostHolder::REFUSED;
    h.fault = fault;
    h.error = error;
    return h;
}

// Opens the lock file without following a link and without waiting (a FIFO
// would), and keeps it only when it is a regular file of root's with one
// name: anything else at the path was put there by someone else, and root
// must not write through it. -1 with *verdict REFUSED, or FREE when it is
// missing and create is false.
int open_lock_file(const char* path, bool create, HostHolder* verdict) {
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = open(path, flags, 0600);
    if (fd < 0) {
        if (errno == ENOENT && !create)
            *verdict = HostHolder{};
        else if (errno == ELOOP)
            *verdict = refused(LockFileFault::Link);
        else if (errno == EISDIR || errno == ENXIO)
            *verdict = refused(LockFileFault::NotRegular);
        else
            *verdict = refused(LockFileFault::CannotOpen, errno);
        return -1;
    }
    struct stat st;
    LockFileFault fault = LockFileFault::None;
    if (fstat(fd, &st) != 0)
        fault = LockFileFault::CannotOpen;
    else if (!S_ISREG(st.st_mode))
        fault = LockFileFault::NotRegular;
    else if (st.st_uid != 0)
        fault = LockFileFault::NotRoots;
    else if (st.st_nlink != 1)
        fault = LockFileFault::HardLinked;
    if (fault != LockFileFault::None) {
        *verdict = refused(fault, errno);
        close(fd);
        return -1;
    }
    // Whatever the umask made of a new file, and whoever made an old one.
    if (create && (st.st_mode & 07777) != 0600)
        fchmod(fd, 0600);
    return fd;
}

const char* mode_word(runMode mode) {
    switch (mode) {
    case RUN_INSTALLING:
        return "install";
    case RUN_REMOVING:
        return "remove";
    case RUN_INTERACTIVE:
        break;
    }
    return "interactive";
}

// The first word of a command line, as the record keeps it.
std::string command_word(const char* cmd) {
    std::string word(cmd, std::strcspn(cmd, " \t\n"));
    return cut(word, 200);
}

// Our own record of the command, while this run holds the lock.
void on_command_started(pid_t pid, const char* cmd) {
    record_command(pid, cmd);
}

void on_command_ended(pid_t pid) {
    clear_command(pid);
}

const char* tr(const char* text, bool translated) __attribute__((format_arg(1)));
const char* tr(const char* text, bool translated) {
    return translated ? _(text) : text;
}

const char* doing(const std::string& mode, bool translated) {
    if (mode == "install")
        return tr(N_("installing (--install)"), translated);
    if (mode == "remove")
        return tr(N_("removing (--remove)"), translated);
    return tr(N_("running interactively"), translated);
}

std::string fault_text(const HostHolder& h, bool translated) {
    switch (h.fault) {
    case LockFileFault::Link:
        return tr(N_("it is a symbolic link"), translated);
    case LockFileFault::NotRegular:
        return tr(N_("it is not a regular file"), translated);
    case LockFileFault::NotRoots:
        return tr(N_("it does not belong to root"), translated);
    case LockFileFault::HardLinked:
        return tr(N_("it has more than one name (hard links)"), translated);
    case LockFileFault::CannotOpen:
        return strfmt(tr(N_("it cannot be opened: %s"), translated), std::strerror(h.error));
    case LockFileFault::CannotLock:
        return strfmt(tr(N_("it cannot be locked: %s"), translated), std::strerror(h.error));
    case LockFileFault::None:
        break;
    }
    return "";
}

}  // namespace

HostHolder take_host_lock(const char* path, runMode mode) {
    HostHolder verdict;
    const int fd = open_lock_file(path, true, &verdict);
    if (fd < 0)
        return verdict;
    for (int tries = 1;; ++tries) {
        const int error = try_lock(fd);
        if (error == 0)
            break;
        verdict = error == EAGAIN ? judge(fd, true) : refused(LockFileFault::CannotLock, error);
        if (verdict.state != HostHolder::UNKNOWN || tries == UNKNOWN_TRIES) {
            close(fd);
            return verdict;
        }
        std::this_thread::sleep_for(UNKNOWN_PAUSE);
    }
    // The run that held the host before has ended; a command it left behind
    // still counts.
    verdict = judge(fd, false);
    if (verdict.state != HostHolder::FREE) {
        close(fd);
        return verdict;
    }
    lock_fd = fd;
    own = HostHolder{};
    own.pid = getpid();
    own.start = process_start_time(own.pid);
    char stamp[64];
    get_date(stamp, sizeof stamp);
    own.since = stamp;
    own.mode = mode_word(mode);
    if (ftruncate(fd, RECORD_SIZE) != 0) {
        // A shorter file is read as far as it goes.
    }
    write_record();
    return HostHolder{};
}

HostHolder host_holder(const char* path) {
    HostHolder verdict;
    const int fd = open_lock_file(path, false, &verdict);
    if (fd < 0)
        return verdict;
    for (int tries = 1;; ++tries) {
        const int held = lock_held(fd);
        verdict = held < 0 ? refused(LockFileFault::CannotLock, errno) : judge(fd, held == 1);
        if (verdict.state != HostHolder::UNKNOWN || tries == UNKNOWN_TRIES)
            break;
        std::this_thread::sleep_for(UNKNOWN_PAUSE);
    }
    close(fd);
    return verdict;
}

LockKind host_lock_kind() {
    return lock_kind;
}

void set_host_lock_kind(LockKind kind) {
    lock_kind = kind;
}

std::string host_lock_path(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        struct stat st;
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return folder + "/" + HOST_LOCK_NAME;
    }
    return folders.empty() ? std::string() : folders.front() + "/" + HOST_LOCK_NAME;
}

void release_host_lock() {
    if (lock_fd >= 0)
        close(lock_fd);
    lock_fd = -1;
    command_hook_setup(nullptr, nullptr);
}

void record_command(pid_t pid, const char* cmd) {
    own.command_pid = pid;
    own.command_start = process_start_time(pid);
    own.command = command_word(cmd);
    write_record();
}

void clear_command(pid_t pid) {
    if (own.command_pid != pid)
        return;
    own.command_pid = 0;
    own.command_start = 0;
    own.command.clear();
    write_record();
}

std::string holder_message(const HostHolder& h, const char* path, bool translated) {
    switch (h.state) {
    case HostHolder::RUN:
        return strfmt(tr(N_("This host is busy: another run of the installer, process %d, started %s, is %s.\n"
                            "Try again when it has ended."),
                         translated),
                      static_cast<int>(h.pid), h.since.c_str(), doing(h.mode, translated));
    case HostHolder::COMMAND:
        return strfmt(tr(N_("This host is busy: the command %s (process %d) of an earlier run of the installer is "
                            "still running; that run, process %d, started %s, has ended.\n"
                            "Try again when the command has ended."),
                         translated),
                      h.command.c_str(), static_cast<int>(h.tool_pid > 0 ? h.tool_pid : h.command_pid),
                      static_cast<int>(h.pid), h.since.c_str());
    case HostHolder::UNKNOWN:
        return tr(N_("This host is busy: another run of the installer holds it.\nTry again when it has ended."),
                  translated);
    case HostHolder::REFUSED:
        return strfmt(tr(N_("The lock file %s cannot be used: %s.\n"
                            "Nothing was changed. Remove the file and run the installer again: only the installer "
                            "itself should create it."),
                         translated),
                      path, fault_text(h, translated).c_str());
    case HostHolder::FREE:
        break;
    }
    return "";
}

CheckResult lock_result(const HostHolder& h, const char* path) {
    if (h.state == HostHolder::FREE)
        return check_ok();
    return check_refused(h.state == HostHolder::REFUSED ? EXIT_FATAL : EXIT_BUSY, holder_message(h, path, true));
}

CheckResult host_lock_check() {
    const std::string path = host_lock_path();
    return lock_result(host_holder(path.c_str()), path.c_str());
}

void hold_host(runMode mode) {
    const std::string path = host_lock_path();
    const HostHolder h = take_host_lock(path.c_str(), mode);
    const CheckResult result = lock_result(h, path.c_str());
    if (result.verdict == CheckVerdict::Ok) {
        command_hook_setup(on_command_started, on_command_ended);
        return;
    }
    print_line(stderr, result.message.c_str());
    // One entry, on one line, that names this run: it sits between the
    // holder's entries without breaking them up.
    std::string english = holder_message(h, path.c_str(), false);
    std::replace(english.begin(), english.end(), '\n', ' ');
    write_log("Process %d (%s) did not start: %s Exiting with code %d\n", static_cast<int>(getpid()),
              mode_word(mode), english.c_str(), result.exit_code);
    std::exit(result.exit_code);
}
