/*
 * Probes the host for make, gcc, kernel headers, 32-bit libc support and the machine type, and
 * provides small stream helpers. The answers do not share one convention: check_make, check_gcc,
 * check_kernel_sources and arch_x86_64 return 1 for yes, check_debian_x64 returns 0 for yes, and
 * check_ia32_support passes on execCmd's result. openTemp hands out a stream whose file is already
 * unlinked, so it needs no cleanup.
 */
#include "exec/probes.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/fatal.h"
#include "common/state.h"
#include "exec/command.h"
#include "exec/log.h"
#include "exec/paths.h"
#include "exec/text.h"

namespace {

// False also when the machine name cannot be read.
bool machine_is_x86_64() {
    struct utsname u {};
    return uname(&u) == 0 && std::strcmp(u.machine, "x86_64") == 0;
}

[[noreturn]] void temp_not_created(const char* name, int err) {
    fatal_exit(EXIT_FATAL,
               strfmt(_("The temporary file '%s' could not be created: %s"), name, std::strerror(err)).c_str());
}

}  // namespace

FILE* openTemp() {
    // mkstemp fills in the X's in place, so name holds the real path for unlink and for the
    // message.
    char name[] = "/tmp/cvinstall.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        temp_not_created(name, errno);
    FILE* f = fdopen(fd, "w+");
    if (!f) {
        // errno is saved first because close and unlink may overwrite it.
        const int err = errno;
        close(fd);
        unlink(name);
        temp_not_created(name, err);
    }
    // Nameless from now on: the file goes away with the stream.
    unlink(name);
    return f;
}

// Strips leading blanks and tabs from each line. The result is malloc'd for the caller to free,
// and is null for a null stream or a failed allocation.
char* readTrimmedLines(FILE* file) {
    if (!file)
        return nullptr;
    // A stream that cannot seek (a pipe) is read from where it stands.
    std::rewind(file);
    std::string text;
    char* line = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, file)) >= 0) {
        // Up to a NUL the line is text; what follows it never was.
        const char* rest = line;
        while (*rest == ' ' || *rest == '\t')
            ++rest;
        text += rest;
        text += '\n';
    }
    std::free(line);
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

void swapfd(int fd1, int fd2) {
    // The duplicate keeps fd1's file alive while fd1 is redirected. If dup fails, neither
    // descriptor changes.
    const int spare = dup(fd1);
    if (spare < 0)
        return;
    dup2(fd2, fd1);
    dup2(spare, fd2);
    close(spare);
}

int check_make() {
    // The shell builtin "type" succeeds only when make can be found as a command.
    return execCmd("type make 2>&1") == 0 ? 1 : 0;
}

int check_gcc() {
    return execCmd("type gcc 2>&1") == 0 ? 1 : 0;
}

int check_kernel_sources() {
    struct utsname u {};
    if (uname(&u) != 0)
        return 1;
    static const char* const templates[] = {
        "/lib/modules/%s/build/include/linux/version.h",
        "/lib/modules/%s/build/include/generated/uapi/linux/version.h",
        "/usr/src/linux-%s/include/linux/version.h",
    };
    // The candidates are tried in order and each attempt is logged; the first regular file found
    // answers 1.
    for (const char* tmpl : templates) {
        const std::string path = bfmt(TEXT_BUF, tmpl, u.release);
        write_log("check kernel %s\n", path.c_str());
        if (check_file(path.c_str()) == 0)
            return 1;
        write_log("check kernel %s not found\n", path.c_str());
    }
    return 0;
}

int check_ia32_support() {
    // The pipeline succeeds when the libc that ldconfig lists is a 32-bit ELF file.
    return execCmd("PATH=/sbin:/usr/sbin${PATH:+:$PATH} ;  file -L `ldconfig -p | grep \"/libc\\.so\" | "
                   "sed -e 's/^.* => //'` 2>/dev/null | grep -q 'ELF 32-bit'");
}

int arch_x86_64() {
    return machine_is_x86_64() ? 1 : 0;
}

int check_debian_x64() {
    // This answers 0 only when /etc/lsb-release is a regular file and the machine is x86_64.
    if (check_file("/etc/lsb-release") != 0)
        return 1;
    return machine_is_x86_64() ? 0 : 1;
}
