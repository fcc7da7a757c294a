// The bundle's file list as sha256sum writes it, and what it may not hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "installer/file_list.h"
#include "key_pair.h"

namespace {

// A SHA-256 digest is 64 hex characters. The cases build malformed digests from this one by
// dropping its first character or by replacing it with 'g'.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each case pairs list text with the outcome it must give. line is the 1-based line where parsing
// stopped, and it is 0 when error is None; when an error is set, paths is empty, so a failed parse
// must return no files at all.
struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> paths;  // parsed, in order, when no error
    ListError error;
    std::size_t line;
};

const std::vector<Case> kCases = {
    {"empty list", "", {}, ListError::None, 0},
    {"text and binary marks", kHash + "  a\n" + kHash + " *b/c\n", {"a", "b/c"}, ListError::None, 0},
    {"upper-case digits", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF  a\n", {"a"},
     ListError::None, 0},
    {"no line break at the end", kHash + "  a\n" + kHash + "  b", {"a", "b"}, ListError::None, 0},
    {"blanks, a star and a CR kept in a plain path", kHash + "   lead\n" + kHash + "  *star\n" + kHash + "  cr\r\n",
     {" lead", "*star", "cr\r"}, ListError::None, 0},
    {"escaped path", "\\" + kHash + "  a\\\\b\\nc\\rd\n", {"a\\b\nc\rd"}, ListError::None, 0},
    {"a blank line", kHash + "  a\n\n", {}, ListError::NotAChecksumLine, 2},
    {"digest too short", kHash.substr(1) + "  a\n", {}, ListError::NotAChecksumLine, 1},
    {"not a hex digit", "g" + kHash.substr(1) + "  a\n", {}, ListError::NotAChecksumLine, 1},
    {"one blank only", kHash + " a\n", {}, ListError::NotAChecksumLine, 1},
    {"no path", kHash + "  \n", {}, ListError::NotAChecksumLine, 1},
    {"tagged line", "SHA256 (a) = " + kHash + "\n", {}, ListError::NotAChecksumLine, 1},
    {"unknown escape", "\\" + kHash + "  a\\tb\n", {}, ListError::NotAChecksumLine, 1},
    {"escape at the end", "\\" + kHash + "  a\\\n", {}, ListError::NotAChecksumLine, 1},
    {"NUL in a path", kHash + "  a" + std::string(1, '\0') + "b\n", {}, ListError::NotAChecksumLine, 1},
    {"absolute path", kHash + "  /etc/passwd\n", {}, ListError::PathOutside, 1},
    {"up and out", kHash + "  a\n" + kHash + "  installer/../../x\n", {}, ListError::PathOutside, 2},
    {"dot-slash", kHash + "  ./a\n", {}, ListError::PathOutside, 1},
    {"empty name inside", kHash + "  a//b\n", {}, ListError::PathOutside, 1},
    {"folder", kHash + "  a/\n", {}, ListError::PathOutside, 1},
    {"the list itself", kHash + "  SHA256SUMS\n", {}, ListError::PathOutside, 1},
    {"its signature", kHash + "  SHA256SUMS.minisig\n", {}, ListError::PathOutside, 1},
    {"a list of the same name below", kHash + "  sub/SHA256SUMS\n", {"sub/SHA256SUMS"}, ListError::None, 0},
    {"a path twice", kHash + "  a\n" + kHash + "  b\n" + kHash + " *a\n", {}, ListError::Twice, 3},
    {"the same path escaped and plain", kHash + "  a\n\\" + kHash + "  a\n", {}, ListError::Twice, 2},
};

TEST(FileList, ParsesSha256sumLines) {
    // error, line and the path order are checked together for each case, so partial results after
    // an error show up as a failure.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const FileList list = parse_file_list(c.text);
        EXPECT_EQ(list.error, c.error);
        EXPECT_EQ(list.line, c.line);
        std::vector<std::string> paths;
        for (const auto& f : list.files)
            paths.push_back(f.path);
        EXPECT_EQ(paths, c.paths);
    }
}

// This is a round trip through the real tool. Names with a backslash, a line break, a CR, a tab, a
// leading blank, a leading dash or a star must parse to the same names in the same order. The
// digests must match sha256_of_fd, and escaped_path must rebuild the path exactly as sha256sum
// wrote it.
TEST(FileList, ReadsWhatSha256sumWritesForOddNames) {
    TempFolder dir;
    const std::vector<std::string> names = {"plain", "back\\slash", "new\nline", "cr\rname", " lead", "-dash", "*star",
                                            "tab\tname"};
    // The script enters the files folder, passed as $0, and puts the names after "--" so that
    // "-dash" is not read as an option. It writes the list beside the folder, not inside it.
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && sha256sum -- \"$@\" > ../list", dir.path + "/files"};
    std::filesystem::create_directory(dir.path + "/files");
    for (const auto& n : names) {
        writeText(dir.path + "/files/" + n, "content of " + n);
        argv.push_back(n);
    }
    ASSERT_EQ(runTool(argv), 0);
    const std::string text = readText(dir.path + "/list");
    const FileList list = parse_file_list(text);
    ASSERT_EQ(list.error, ListError::None);
    // The raw output is read line by line next to the parsed list. This stays in step only because
    // a line break in a name is written as an escape, which keeps each entry on one physical line.
    std::istringstream lines(text);
    ASSERT_EQ(list.files.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(list.files[i].path, names[i]);
        Sha256 digest{};
        std::vector<unsigned char> buffer;
        const int fd = open((dir.path + "/files/" + names[i]).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(sha256_of_fd(fd, digest, buffer), 0);
        close(fd);
        EXPECT_EQ(list.files[i].digest, digest);
        // And back the way sha256sum writes it.
        std::string line;
        std::getline(lines, line);
        // The digest holds no blanks, so the first double blank is the separator after it.
        // Everything past those two characters is the path as sha256sum escaped it.
        EXPECT_EQ(line.substr(line.find("  ") + 2), escaped_path(names[i]));
    }
}

// sha256_of_fd must match sha256sum for an empty file, a short one, and one that takes several
// reads of its buffer.
TEST(FileList, HashesLikeSha256sum) {
    TempFolder dir;
    // Empty, within one read, and across several reads of the buffer.
    for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{(1 << 20) * 2 + 17}}) {
        SCOPED_TRACE(size);
        // The largest size is 2 * 1048576 + 17 = 2097169 bytes. The bytes follow a fixed pattern,
        // so each run hashes the same data.
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        const std::string file = dir.path + "/data";
        writeText(file, bytes);
        // sha256sum reads from stdin here, so its line ends in "  -". cut keeps only the 64 digest
        // characters, plus the newline that the comparison below adds back.
        ASSERT_EQ(runTool({"sh", "-c", "sha256sum < \"$0\" | cut -c1-64 > \"$0.sum\"", file}), 0);
        Sha256 digest{};
        std::vector<unsigned char> buffer;
        const int fd = open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(sha256_of_fd(fd, digest, buffer), 0);
        close(fd);
        EXPECT_EQ(sha256_hex(digest) + "\n", readText(file + ".sum"));
    }
}

}  // namespace
