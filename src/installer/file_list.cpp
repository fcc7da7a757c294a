/*
 * Turns the text of a sha256sum checksum list into paths with their digests, and stops at the
 * first line that does not fit. parse_file_list cuts the text into lines and passes each to
 * parse_line. parse_line checks the fixed layout, reads the digest through parse_digest and
 * hex_value, undoes escapes with unescape and tests the path with inside_bundle. A set of the
 * paths already read turns a repeated path into Twice. escaped_path does the reverse of unescape,
 * for writing a path out.
 */
#include "installer/file_list.h"

#include <set>

namespace {

constexpr std::size_t kHexDigits = 64;

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads 2 * digest.size() characters, two per byte, high nibble first: "a5" gives 0xa5. Only the
// caller's length check keeps these reads inside hex.
bool parse_digest(std::string_view hex, Sha256& digest) {
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Appends to out. A backslash before anything but a backslash, n or r fails the line; "a\nb"
// written with an escape gives a, a line break, b.
bool unescape(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// Relative, every name a real one, and not the list or its signature.
bool inside_bundle(const std::string& path) {
    if (path == "SHA256SUMS" || path == "SHA256SUMS.minisig")
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // When no slash is left, slash - start is huge and substr takes the rest of the path. A
        // leading slash gives an empty first name, so absolute paths are refused, and so are
        // doubled or trailing slashes.
        const std::string_view name = std::string_view(path).substr(start, slash - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

ListError parse_line(std::string_view line, ListedFile& file) {
    // The leading backslash comes before the digest; dropping it keeps the fixed offsets below
    // true.
    const bool escaped = !line.empty() && line[0] == '\\';
    if (escaped)
        line.remove_prefix(1);
    // The digest, a blank, the text (blank) or binary (*) marker, a path.
    if (line.size() < kHexDigits + 3 || line[kHexDigits] != ' ' ||
        (line[kHexDigits + 1] != ' ' && line[kHexDigits + 1] != '*') || !parse_digest(line, file.digest))
        return ListError::NotAChecksumLine;
    const std::string_view name = line.substr(kHexDigits + 2);
    if (name.find('\0') != std::string_view::npos)
        return ListError::NotAChecksumLine;
    if (escaped) {
        if (!unescape(name, file.path))
            return ListError::NotAChecksumLine;
    } else {
        file.path.assign(name);
    }
    return inside_bundle(file.path) ? ListError::None : ListError::PathOutside;
}

}  // namespace

FileList parse_file_list(std::string_view text) {
    FileList list;
    std::set<std::string> seen;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // With no line break left, the rest of the text is used up, so the last line may lack one.
        // An empty line in between fails as NotAChecksumLine.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        ListedFile file;
        ListError error = parse_line(line, file);
        // The duplicate test uses the unescaped path, and only for a line that parsed.
        if (error == ListError::None && seen.count(file.path))
            error = ListError::Twice;
        if (error != ListError::None) {
            // On any error the caller gets no partial list, only the error and its 1-based line.
            list.files.clear();
            list.error = error;
            list.line = number;
            return list;
        }
        list.files.push_back(std::move(file));
        seen.insert(list.files.back().path);
    }
    return list;
}

std::string escaped_path(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}
