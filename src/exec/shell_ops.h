// Shell wrappers for files and directories, and configuration parameters
// written through sed.
#pragma once

#include <initializer_list>
#include <string>

// Raw status of the shell run; -1 (nothing run) for an empty name or a name
// or value holding a quote, backslash or line break.
int set_param(const char* conf, const char* var, const char* val);

// The wrappers quote paths for the shell and return execCmd's result; -1
// without running anything when the command would not fit its buffer.
// untar also gives -1 when the target is not a directory.
int untar(const char* from, const char* to);
int copy_file(const char* from, const char* to);
int makedir(const char* name);
int removedir(const char* name);
int remove_directory(const char* path);
int copy_files_array(const char** copy_files, const char* dest_path);

// Checks for every shell line built from paths. A command cut to its buffer
// would be a different command (a cut path under "rm -rf" names a parent
// directory), so a long one is not run; a missing path is no command at all.
// Both log why they refuse.
bool command_fits(const std::string& cmd);
bool paths_given(std::initializer_list<const char*> args);
