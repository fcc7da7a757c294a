// The single-file release (bundle-run): the bundle packed by makeself, which
// checks its own SHA-256, unpacks into a new folder only root can write,
// runs the installer with the arguments after "--", passes its exit code on
// and leaves no folder behind, however the installer ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/state.h"
#include "harness.h"
#include "install_texts.h"
#include "robustness.h"
#include "simhost.h"

using namespace kel;
namespace fs = std::filesystem;

namespace {

const std::string kRunFile = KEL_RUN_FILE;
const std::string kMakeselfLines = "Verifying archive integrity... All good.\nUncompressing Kelvarin agent " KEL_VERSION "\n";

// Where the .run unpacks (its TMPDIR): a folder of root's of its own.
struct UnpackRoom {
    TempDir dir;
    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        more.push_back("TMPDIR=" + dir.path);
        more.push_back("SUDO_UID=");
        return more;
    }
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST(RunFile, InstallsUnattendedAndCleansUp) {
    struct Case {
        const char* name;
        std::vector<std::string> options;  // makeself's, before "--"
        std::string before;                // what makeself prints first
        std::string err;                   // and on standard error
    };
    for (const Case& c : {Case{"as it is", {}, kMakeselfLines, " SHA256 checksums are OK. MD5 checksums are OK."},
                          Case{"quiet", {"-q"}, "", ""}}) {
        SCOPED_TRACE(c.name);
        SimHost host;
        UnpackRoom room;
        std::vector<std::string> command = {"sh", kRunFile};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.insert(command.end(), {"--", "--install"});
        const RunResult r = host.exec(command, room.env());
        EXPECT_EQ(r.status, EXIT_DONE) << r.err;
        EXPECT_EQ(r.out, c.before + kWaitInstall + recommendation(kDefaultLeftOut) + kFinishInstall);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(host.cliCalls(), std::vector<std::string>{cliArgs("-i Manifest")});
        EXPECT_TRUE(host.agentInstalled());
        // It ran from a bundle whose signed list it checked.
        EXPECT_TRUE(contains(host.log(), "The bundle's file list SHA256SUMS is signed with key ")) << host.log();
        EXPECT_EQ(room.left(), std::vector<std::string>{});
    }
}

TEST(RunFile, PassesTheInstallersExitCodeOnAndLeavesNoFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
    };
    const std::vector<Case> cases = {
        {"nothing to remove", {"--remove"}, {}, EXIT_FATAL},
        {"too little disk space", {"--install"}, {"KEL_DISK_EXIT=2"}, EXIT_CANCELLED},
        {"the installer killed", {"--install"}, {"KEL_DISK_KILL=KILL"}, 128 + 9},
        {"the installer terminated", {"--install"}, {"KEL_DISK_KILL=TERM"}, 128 + 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host;
        UnpackRoom room;
        std::vector<std::string> command = {"sh", kRunFile, "-q", "--"};
        command.insert(command.end(), c.args.begin(), c.args.end());
        const RunResult r = host.exec(command, room.env(c.env));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(host.cliCalls().empty());
        EXPECT_EQ(room.left(), std::vector<std::string>{});
    }
}

TEST(RunFile, PassesABusyHostsCodeOn) {
    SimHost host;
    ASSERT_TRUE(host.shareNamespace());
    // Another run holds the host while its installation tool works.
    Background holder(host, {"--install"}, kHeldTool);
    ASSERT_TRUE(pollUntil([&] { return !host.cliCalls().empty(); }));
    UnpackRoom room;
    const RunResult r = host.exec({"sh", kRunFile, "-q", "--", "--install"}, room.env());
    EXPECT_EQ(r.status, EXIT_BUSY) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "This host is busy: another run of the installer, process ")) << r.err;
    EXPECT_EQ(room.left(), std::vector<std::string>{});
    release(host, "installer-cli");
    EXPECT_EQ(holder.result().status, EXIT_DONE);
    EXPECT_EQ(host.cliCalls().size(), 1u);
}

TEST(RunFile, RefusesToUnpackWithAFlippedByte) {
    TempDir dir;
    const std::string damaged = dir.path + "/damaged.run";
    std::string bytes = readFile(kRunFile);
    // In the packed bundle, which the file's checksums cover.
    bytes[bytes.size() - 1000] = static_cast<char>(bytes[bytes.size() - 1000] ^ 1);
    writeFile(damaged, bytes, 0755);

    SimHost host;
    UnpackRoom room;
    const RunResult r = host.exec({"sh", damaged, "--", "--install"}, room.env());
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "Error in SHA256 checksums")) << r.err;
    EXPECT_EQ(room.left(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(host.hostPath(kLogPath)));
    EXPECT_TRUE(host.cliCalls().empty());

    // makeself's own check says the same.
    const RunResult check = runProcess({"sh", damaged, "--check"});
    EXPECT_EQ(check.status, 2);
    EXPECT_TRUE(contains(check.err, "Error in SHA256 checksums")) << check.err;
}

TEST(RunFile, MakeselfsOwnOptionsWork) {
    const RunResult check = runProcess({"sh", kRunFile, "--check"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "Verifying archive integrity... All good.\n");

    const RunResult info = runProcess({"sh", kRunFile, "--info"});
    EXPECT_EQ(info.status, 0);
    EXPECT_TRUE(contains(info.out, "Identification: Kelvarin agent " KEL_VERSION "\n")) << info.out;
    EXPECT_TRUE(contains(info.out, "Script run after extraction:\n     ./installer/install\n")) << info.out;

    const RunResult list = runProcess({"sh", kRunFile, "--list"});
    EXPECT_EQ(list.status, 0);
    // Root's files, and the list with its signature among them.
    for (const char* entry : {" 0/0 ", "./installer/install\n", "./SHA256SUMS\n", "./SHA256SUMS.minisig\n"})
        EXPECT_TRUE(contains(list.out, entry)) << entry << "\n" << list.out;
    EXPECT_FALSE(contains(list.out, " root/")) << list.out;
}

TEST(RunFile, ItsOwnSignatureCoversTheWholeFile) {
    // What an administrator runs on the download, against the published key.
    const std::vector<std::string> verify = {"minisign", "-V", "-q", "-p", KEL_SIGNING_PUBLIC_KEY_FILE, "-m"};
    std::vector<std::string> intact = verify;
    intact.push_back(kRunFile);
    EXPECT_EQ(runQuiet(intact), 0);

    // A byte of the unpacking script, which makeself's checksums leave out.
    TempDir dir;
    const std::string changed = dir.path + "/changed.run";
    std::string bytes = readFile(kRunFile);
    const std::size_t label = bytes.find("Kelvarin agent");
    ASSERT_NE(label, std::string::npos);
    bytes[label] = 'k';
    writeFile(changed, bytes, 0755);
    fs::copy_file(kRunFile + ".minisig", changed + ".minisig");
    EXPECT_EQ(runProcess({"sh", changed, "--check"}).status, 0);
    std::vector<std::string> spoiled = verify;
    spoiled.push_back(changed);
    EXPECT_NE(runQuiet(spoiled), 0);
}

}  // namespace
