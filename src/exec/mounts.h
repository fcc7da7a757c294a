// The mount table and file-system types: device and type of a mount point,
// whether a path lies on an ISO 9660 or a non-local file system, unmounting.
#pragma once

#include <cstdio>

// Device and file-system type of the first /proc/mounts line whose mount
// field holds path followed by a blank (a mount point ending in path counts).
char* get_cd_dev(const char* path);
char* get_fs_type(const char* path);
// The same lookups on a mount table in another file.
char* mount_table_device(const char* table, const char* path);
char* mount_table_fs_type(const char* table, const char* path);
// The lookup itself, on a mount table already open, read from where it stands.
enum class MountField { device, fs_type };
char* mount_stream_lookup(FILE* table, const char* path, MountField field);
int is_isofs(const char* path);
int is_nonlocal(const char* path);
void do_umount(const char* cmd, const char* rpmdir);
