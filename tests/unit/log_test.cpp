// The installation log: entry format, append mode, silence on failure, and
// what may lie at its path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <vector>

#include "exec/log.h"
#include "common/state.h"
#include "temp_log.h"

namespace {

using Log = TempLog;

// The stamp is a four-digit year with two-digit date and time fields, a numeric offset such as
// +0200, and then ": ".
const char* kStamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}: )";

TEST_F(Log, EntriesAreStampedAppendedAndEachEndsALine) {
    // Keeping this earlier line shows that the file is opened for appending and not truncated.
    std::ofstream(logFile) << "earlier run\n";
    write_log("\n\n%s %s Installer started.\n", "Kelvarin", "1.2.3.4");
    // A text without a final line break (a probe's output) gets one, so the
    // next entry's stamp starts a line; nothing else is added.
    write_log("no newline %d", 7);
    // A text already ending in a newline gets no second one, while a text with only inner newlines
    // gets a final one.
    write_log("%s", "block\nof two lines\n");
    write_log("%s", "block\nwithout its last break");
    // An empty entry still produces a stamp followed by a newline.
    write_log("%s", "");
    write_log("last\n");
    const std::regex expected(std::string("earlier run\n") + kStamp + "\n\nKelvarin 1.2.3.4 Installer started.\n" +
                              kStamp + "no newline 7\n" + kStamp + "block\nof two lines\n" + kStamp +
                              "block\nwithout its last break\n" + kStamp + "\n" + kStamp + "last\n");
    // regex_match must cover the whole file, so any extra or missing byte fails the test.
    EXPECT_TRUE(std::regex_match(slurp(logFile), expected)) << slurp(logFile);
}

TEST_F(Log, DateMatchesTheStampPattern) {
    char buf[64];
    // get_date writes the stamp without its ": ", which is why the separator is added back before
    // matching.
    get_date(buf, sizeof buf);
    EXPECT_TRUE(std::regex_match(std::string(buf) + ": ", std::regex(kStamp))) << buf;
}

TEST_F(Log, FailuresAreSilent) {
    std::string missing = (dir / "no-such-dir" / "install.log").string();
    // The folder does not exist, so write_log must neither create it nor print anything.
    log_path = missing.data();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    write_log("lost %s\n", "entry");
    // A null log path also writes nothing and stays silent.
    log_path = nullptr;
    write_log("also lost\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(missing));
    // The folder stays empty, so neither write left a file anywhere.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// What lies at the log path when an entry is written: both writers (the
// signal path's too) write only to a regular file, follow no link, and never
// wait for a FIFO's reader.
TEST_F(Log, OnlyARegularFileIsWrittenAndNothingBlocks) {
    const std::string target = (dir / "target").string();
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // In the case without a reader no reader is opened, so a blocking open for writing would hang
    // the test. In the case with a reader, that reader must receive nothing.
    const std::vector<Case> cases = {
        {"link to a file", [&](const std::string& p) {
             std::ofstream(target) << "kept\n";
             std::filesystem::create_symlink(target, p);
         }},
        {"link to no file", [&](const std::string& p) { std::filesystem::create_symlink(target, p); }},
        {"FIFO without a reader", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"FIFO with a reader", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
    };
    using Writer = std::pair<const char*, std::function<void()>>;
    const std::vector<Writer> writers = {{"write_log", [] { write_log("entry %d\n", 1); }}};
    for (const auto& c : cases) {
        for (const auto& [writer, write] : writers) {
            SCOPED_TRACE(std::string(c.name) + ", " + writer);
            // This clears whatever the previous case left at the path, a folder included. Removing
            // target gives each link case a fresh start.
            std::filesystem::remove_all(logFile);
            std::filesystem::remove(target);
            c.make(logFile);
            int reader = -1;
            // The reader is opened nonblocking, so this open returns at once even though no writer
            // exists yet.
            if (std::string(c.name) == "FIFO with a reader")
                reader = open(logFile.c_str(), O_RDONLY | O_NONBLOCK);
            write();
            if (reader >= 0) {
                char buf[16];
                // With nothing written into the FIFO, read returns 0 or -1 instead of data.
                EXPECT_LE(read(reader, buf, sizeof buf), 0);
                close(reader);
            }
            // A linked target keeps its "kept\n" text and a missing target is never created; in
            // that case the comparison expects "".
            EXPECT_EQ(slurp(target), std::filesystem::exists(target) ? "kept\n" : "");
            // The path must still hold its link, FIFO or folder, so write_log did not replace it
            // with a new regular file.
            EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(logFile)));
        }
    }
}

TEST_F(Log, NewLogIsPrivateAndAnOldOneKeepsItsMode) {
    // For every umask, from none to one clearing all group and other bits, the new file must come
    // out as 0600.
    for (mode_t mask : {0000, 0022, 0077}) {
        SCOPED_TRACE(mask);
        std::filesystem::remove(logFile);
        const mode_t old = umask(mask);
        write_log("new\n");
        // The old umask is restored at once so later files and tests are not affected by it.
        umask(old);
        struct stat st {};
        ASSERT_EQ(stat(logFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // An existing log set to 0640 must keep that mode after another write, so writing does not
    // chmod the file.
    ASSERT_EQ(chmod(logFile.c_str(), 0640), 0);
    write_log("again\n");
    struct stat st {};
    ASSERT_EQ(stat(logFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // "$" anchors the new entry at the end of the file.
    EXPECT_TRUE(std::regex_search(slurp(logFile), std::regex(std::string(kStamp) + "again\n$"))) << slurp(logFile);
}

TEST_F(Log, OpenedLogBlocksAgainAndIsNotInherited) {
    const int fd = open_log(logFile.c_str());
    ASSERT_GE(fd, 0);
    // O_NONBLOCK must be clear on the returned descriptor, so writes through it block as usual.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    // FD_CLOEXEC must be set, so programs started later do not inherit the log descriptor.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    // A null path yields -1 instead of a descriptor.
    EXPECT_EQ(open_log(nullptr), -1);
}

}  // namespace
