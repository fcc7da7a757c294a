// The bundle's file list as the installer reads it: what it accepts names
// files inside the bundle, each once, and reads back the same when written
// as sha256sum writes it.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "check.h"
#include "installer/file_list.h"

namespace {

// A path counts as inside the bundle when it is neither of the two list files and each
// slash-separated name is non-empty and neither "." nor "..": "a/b" passes, while "/a", "a//b",
// "a/" and "a/../b" fail.
bool insideBundle(const std::string& path) {
    if (path.empty() || path == "SHA256SUMS" || path == "SHA256SUMS.minisig")
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// The list as sha256sum writes it for these entries.
std::string written(const FileList& list) {
    std::string out;
    for (const auto& f : list.files) {
        const std::string escaped = escaped_path(f.path);
        // sha256sum marks a line whose name it had to escape with a leading backslash; a name left
        // as it was gets no mark.
        if (escaped != f.path)
            out += '\\';
        out += sha256_hex(f.digest) + "  " + escaped + "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const FileList list = parse_file_list(text);
    std::size_t lines = 0;
    // Counts lines the way an accepted list maps them to entries: a last line without a newline
    // still counts, so "x\ny" gives 2, "x\n" gives 1 and empty text gives 0.
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    // A rejected list keeps no entries and names a line that exists in the text.
    if (list.error != ListError::None) {
        FUZZ_CHECK(list.files.empty());
        FUZZ_CHECK(list.line >= 1 && list.line <= lines);
        return 0;
    }
    FUZZ_CHECK(list.line == 0);
    FUZZ_CHECK(list.files.size() == lines);
    std::set<std::string> seen;
    for (const auto& f : list.files) {
        FUZZ_CHECK(insideBundle(f.path));
        FUZZ_CHECK(f.path.find('\0') == std::string::npos);
        // insert answers false for a path already seen, so a duplicate entry fails here.
        FUZZ_CHECK(seen.insert(f.path).second);
    }
    // Written back as sha256sum would, the list must parse to the same paths and digests in the
    // same order.
    const FileList again = parse_file_list(written(list));
    FUZZ_CHECK(again.error == ListError::None);
    FUZZ_CHECK(again.files.size() == list.files.size());
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        FUZZ_CHECK(again.files[i].path == list.files[i].path);
        FUZZ_CHECK(again.files[i].digest == list.files[i].digest);
    }
    return 0;
}
