// The bundle's file list: what sha256sum prints for every regular file of
// the bundle, one "<hash>  <path>" line each, paths relative to the bundle.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "exec/hashing.h"

struct ListedFile {
    std::string path;
    Sha256 digest{};
};

enum class ListError {
    None,
    NotAChecksumLine,  // not "<64 hex digits> <space or *><path>"
    PathOutside,       // absolute, empty, with "." or ".." or an empty name, or the list itself
    Twice,             // a path listed before
};

struct FileList {
    std::vector<ListedFile> files;  // in the list's order; empty on an error
    ListError error = ListError::None;
    std::size_t line = 0;  // 1-based, of the error
};

// Parses the list as sha256sum -c reads sha256sum's own output: text or
// binary marker, upper- or lower-case digits, and a path escaped (the line
// starts with a backslash; \\, \n and \r in the path) when it holds a
// backslash or a line break. The last line may lack its line break.
FileList parse_file_list(std::string_view text);

// A path as sha256sum would write it: \\, \n and \r escaped.
std::string escaped_path(const std::string& path);
