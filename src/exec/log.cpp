#include "exec/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/state.h"
#include "exec/text.h"

void get_date(char* buf, std::size_t len) {
    if (len == 0)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local) || std::strftime(buf, len, "%Y-%m-%dT%T%z", &local) == 0)
        buf[0] = '\0';
}

namespace {

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int open_log(const char* path) {
    if (!path)
        return -1;
    // No link is followed and nothing but a regular file is written: a link
    // planted at the path would have root write wherever it points, and a
    // FIFO would block. Non-blocking until the type is known, so that a FIFO
    // without a reader fails at once. Only root may read what the tools log.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void write_log(const char* format, ...) {
    // Opened and closed per entry so that every entry is on disk whatever
    // way the process ends, and the tools' own lines interleave in order.
    const int fd = open_log(log_path);
    if (fd < 0)
        return;
    char stamp[64];
    get_date(stamp, sizeof stamp);
    std::string entry = stamp;
    entry += ": ";
    va_list ap;
    va_start(ap, format);
    entry += vstrfmt(format, ap);
    va_end(ap);
    // Every entry starts on a line of its own, whatever its text ends with.
    if (entry.back() != '\n')
        entry += '\n';
    // One write: another writer's entry (a second run, a tool) cannot land
    // inside this one.
    write_all(fd, entry);
    close(fd);
}
