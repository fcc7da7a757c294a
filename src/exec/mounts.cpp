/*
 * Looks up mount points and file-system types, and unmounts the medium. A device or type lookup
 * passes from get_cd_dev or get_fs_type through mount_table_device or mount_table_fs_type and
 * mount_lookup to mount_stream_lookup, which scans a mount table one line at a time. Each string
 * returned comes from strdup, and the caller frees it. is_isofs and is_nonlocal test the statfs
 * type of a path instead of reading a table.
 */
#include "exec/mounts.h"

#include <sys/statfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/file.h"
#include "exec/log.h"
#include "exec/paths.h"
#include "exec/shell_ops.h"
#include "exec/text.h"

namespace {

constexpr unsigned long ISOFS_MAGIC = 0x9660;
constexpr unsigned long EXT_MAGIC = 0xEF53;
constexpr unsigned long REISERFS_MAGIC = 0x52654973;
constexpr unsigned long GFS2_MAGIC = 0x01161970;

// The FilePtr closes the table on every return; a null path or a table that cannot be opened gives
// null.
char* mount_lookup(const char* table, const char* path, MountField field) {
    if (!path)
        return nullptr;
    FilePtr f(std::fopen(table, "r"));
    if (!f)
        return nullptr;
    return mount_stream_lookup(f.get(), path, field);
}

// The type of the file system holding path, into magic; false (logged) when
// it cannot be read.
bool fs_magic(const char* path, unsigned long* magic) {
    struct statfs st {};
    if (statfs(path, &st) != 0) {
        write_log("Can't statfs: %s %s.\n", std::strerror(errno), path);
        return false;
    }
    *magic = static_cast<unsigned long>(st.f_type);
    return true;
}

}  // namespace

// The mount table is read in pieces of at most 4094 characters, as the
// lines of /proc/mounts never come near; a longer line's rest is a line of
// its own. Only the first occurrence of path in a line is tested.
char* mount_stream_lookup(FILE* table, const char* path, MountField field) {
    if (!table || !path)
        return nullptr;
    const std::size_t plen = std::strlen(path);
    char line[TEXT_BUF];
    while (std::fgets(line, TEXT_BUF - 1, table)) {
        char* space = std::strchr(line, ' ');
        if (!space)
            continue;
        // The search starts after the first blank, so the device field is skipped. The blank test
        // after the match rejects a mere prefix: for path "/mnt/cd", the line "/dev/sr0 /mnt/cdrom
        // iso9660 …" is skipped because 'r' follows.
        char* match = std::strstr(space + 1, path);
        if (!match || match[plen] != ' ')
            continue;
        if (field == MountField::device) {
            *space = '\0';
            return strdup(line);
        }
        // The type field starts one past the blank that ends the mount point.
        char* type = match + plen + 1;
        char* end = std::strchr(type, ' ');
        if (!end)
            continue;
        *end = '\0';
        return strdup(type);
    }
    return nullptr;
}

char* mount_table_device(const char* table, const char* path) {
    return mount_lookup(table, path, MountField::device);
}

char* mount_table_fs_type(const char* table, const char* path) {
    return mount_lookup(table, path, MountField::fs_type);
}

char* get_cd_dev(const char* path) {
    return mount_table_device("/proc/mounts", path);
}

char* get_fs_type(const char* path) {
    return mount_table_fs_type("/proc/mounts", path);
}

int is_isofs(const char* path) {
    unsigned long magic = 0;
    // A path that statfs cannot read counts as not ISO 9660.
    return fs_magic(path, &magic) && magic == ISOFS_MAGIC ? 1 : 0;
}

int is_nonlocal(const char* path) {
    unsigned long magic = 0;
    if (!fs_magic(path, &magic))
        return 0;
    // Only these three types count as local; any other type answers 1, while a statfs failure
    // answers 0.
    return magic == EXT_MAGIC || magic == REISERFS_MAGIC || magic == GFS2_MAGIC ? 0 : 1;
}

void do_umount(const char* cmd, const char* rpmdir) {
    if (!paths_given({cmd}))
        return;
    // Without rpmdir, or without a mount point found for it, the fixed /mnt/cdrom is unmounted
    // instead.
    char* mpoint = rpmdir ? get_cd_mpoint(rpmdir) : nullptr;
    const std::string line = mpoint ? strfmt("%s %s > /dev/null 2>&1", cmd, shell_arg(mpoint).c_str())
                                    : strfmt("%s /mnt/cdrom > /dev/null 2>&1", cmd);
    // mpoint is no longer needed once it has been quoted into line.
    std::free(mpoint);
    // The command's exit status is not looked at.
    if (command_fits(line))
        std::system(line.c_str());
}
