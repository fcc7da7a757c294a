// Finding bundle files and mount points; file-type tests answer 0 for yes.
#pragma once

char* get_filename(const char* path, const char* name);
// For each '/' in start, from the last to the first, the prefix up to and
// including it followed by name: a new copy of the first candidate that is a
// regular file (find_file_up) or a directory (find_dir_up, which passes over
// candidates of 1024 bytes or more without a query), or null.
char* find_file_up(const char* start, const char* name);
char* find_dir_up(const char* start, const char* name);
char* get_cd_mpoint(const char* path);
int check_file(const char* path);
int check_file_symlink(const char* path);
int check_directory(const char* path);
