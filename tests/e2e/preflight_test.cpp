// --check on the simulated host: every check of a real run of the mode, in
// its order, with the verdict and the message that run would act on; the
// exit code it would end with, which a real run then ends with too; and
// nothing that changes the host started: the stand-ins record their calls,
// the agent's marker and the console level stay as they were.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bundle_copy.h"
#include "common/state.h"
#include "install_texts.h"
#include "robustness.h"
#include "simhost.h"

namespace fs = std::filesystem;
using namespace kel;
using Json = nlohmann::json;

namespace {

// Tests the installer's --check mode on a simulated host. Each case runs the check with --json and
// compares every check's verdict against a per-mode baseline that the case partly overrides. It
// then confirms the host is unchanged and does a real run of the same mode, which must end with
// the same exit code and the first refusal's text. Host state is captured into HostState before
// and after, and tool call records are diffed so only read-only queries may appear. Further tests
// cover a held lock, a real run overlapping a check, plain and German output, ignored flags and
// log lines.
const std::vector<std::string> kNames = {"lock",     "bundle_trust", "bundle_files",      "bundle",
                                         "installed_agent", "licence", "selinux", "disk_space",
                                         "platform", "migration_library", "packages"};
// Checks a removal reports as skipped with kForRemoval; baseline() marks exactly these six.
const std::vector<std::string> kInstallOnly = {"licence",  "selinux",           "disk_space",
                                               "platform", "migration_library", "packages"};
const std::vector<std::string> kBundleTools = {"selinux", "disk_space", "packages"};

// Message of installed_agent in each state; which one is ok depends on the mode.
const std::string kNotInstalled = "Kelvarin is not installed";
const std::string kInstalled = "Kelvarin is installed";
const std::string kDefaultPackages =
    "These packages are missing; a real run installs them first:\n- kel-runtime\n- kel-extras-doc";
const std::string kForRemoval = "A removal does not make this check.";
// Prefix shared by the platform and library refusals, so each full text starts with it.
const std::string kCannotContinue = "Installation can not be continued.\n";
const std::string kNoPlatform = kCannotContinue + "There is no Corvane Virozevovo installed on the system.";
const std::string kOldPlatform =
    kCannotContinue +
    "The currently installed QC verion is not supported by the Corvane agent.\nPlease update QC Linux to the "
    "version 4.0.0-464 or later,\nwith HQC Linux kernel version 2.6.18-028stab060.1 or later,\nand start the "
    "installation again.";
const std::string kOldKernels =
    kCannotContinue +
    "The currently installed kernels are not supported by the Corvane agent.\nPlease update QC Linux kernel "
    "(cvkernel) to the version 2.6.18-028stab060.1 or later,\nreboot into it and start the installation again.";
const std::string kOldRunning = kCannotContinue +
    "The currently loaded kernel is not supported by the Corvane agent.\nReboot into kernel 2.6.18-028stab060.1 or "
    "later and start the installation again.";
const std::string kLibrary =
    kCannotContinue + "You have incompatible 64-bit libcvnbdmig library installed already.";
const std::string kSelinux =
    "SELinux detected. It can block proper work of this software.\nAs a workaround you may disable SELinux or set "
    "it in a permissive mode.";
const std::string kNoPackageManager =
    "Installer cannot detect package manager on your system. Install the following packages and rerun Kelvarin "
    "installation:\n- kel-runtime\n- kel-extras-doc";
const std::string kNoManagerGoesOn =
    "No package manager was found on this host. A real run goes on without installing any package";
const std::string kQueryFailed =
    "Unable to identify the missing components. Please contact the Corvane support team for assistance.";
const std::string kDiskText = "Only 12 MB free in /usr, 300 MB needed.";
const std::string kLockPath = "/run/lock/kelvarin-install.lock";
// Shell command for the "older agent" case: it rewrites the version line of the installed manifest
// so the host holds an earlier agent and the check reports an upgrade.
const std::string kOlderManifest =
    "sed -i 's/^version .*/version 3.1.4-2/' /usr/share/halcrest-kel-agent/Manifest";

// Message of a tool-running check that is skipped because the named bundle check refused; for
// example toolsNotRun("bundle_files") ends "...the check bundle_files refused the bundle...".
std::string toolsNotRun(const std::string& check) {
    return "Not run: the check " + check + " refused the bundle, and none of its tools is run then.";
}

// What a check reports: its result and its message.
struct Verdict {
    // One of ok, warning, refused or skipped, as the JSON report and the plain lines spell it.
    std::string result;
    std::string message;
    bool operator==(const Verdict&) const = default;
};
using Verdicts = std::map<std::string, Verdict>;

// Lets gtest print a Verdict in failure messages as "result: message".
std::ostream& operator<<(std::ostream& os, const Verdict& v) {
    return os << v.result << ": " << v.message;
}

// Every check as on a fresh, supported host; a removal makes only the
// first five.
Verdicts baseline(bool removing) {
    // Every check starts as ok with no message; the branches below then set the checks whose
    // message depends on the mode.
    Verdicts all;
    for (const auto& name : kNames)
        all[name] = {"ok", ""};
    // A removal expects an agent to be there, so installed_agent is ok only with kInstalled, and
    // the install-only checks are skipped.
    if (removing) {
        all["installed_agent"] = {"ok", kInstalled};
        for (const auto& name : kInstallOnly)
            all[name] = {"skipped", kForRemoval};
    } else {
        all["installed_agent"] = {"ok", kNotInstalled};
        all["packages"] = {"ok", kDefaultPackages};
    }
    return all;
}

// How a case spoils its copy of the bundle.
enum class Spoil { None, Untrusted, Damaged, WithoutTool, Unsigned, StrictUnsigned };

// Changes the case's own bundle copy so one chosen bundle check fails; None leaves it as unpacked.
void spoil(const Bundle& b, Spoil how) {
    switch (how) {
    case Spoil::None:
        break;
    case Spoil::Untrusted:
        // Adding group write to installer-cli makes both bundle_trust and bundle_files refuse, as
        // the untrusted cases expect.
        fs::permissions(b.root + "/installer-cli", fs::perms::group_write, fs::perm_options::add);
        break;
    case Spoil::Damaged: {
        // Damages a file that is listed in SHA256SUMS without changing its mode, so only its
        // digest goes wrong.
        const std::string probe = b.root + "/installer/check_selinux.sh";
        std::string bytes = readFile(probe);
        // Flipping the lowest bit of the last byte changes the content by one bit, which is enough
        // for the digest to differ; the file needs at least one byte.
        bytes.back() = static_cast<char>(bytes.back() ^ 1);
        writeFile(probe, bytes, 0755);
        break;
    }
    case Spoil::WithoutTool:
        // Signed again: the point is the missing tool, not the list.
        fs::remove(b.root + "/installer-cli");
        // The file list is signed again without installer-cli, so bundle_files passes and the
        // refusal comes from the bundle check alone.
        resignBundle(b.root);
        break;
    case Spoil::StrictUnsigned:
        // Puts the build that requires a signature in place of the program, then falls through so
        // its bundle also loses both signature files.
        fs::copy_file(KEL_STRICT_INSTALLER, b.program(), fs::copy_options::overwrite_existing);
        [[fallthrough]];
    case Spoil::Unsigned:
        fs::remove(b.root + "/SHA256SUMS");
        fs::remove(b.root + "/SHA256SUMS.minisig");
        break;
    }
}

// The records of the stand-in tools, file by file.
std::map<std::string, std::string> records(const SimHost& host) {
    // Keys are file names under the state's tools folder, for example "pm.sh.calls", and values
    // are the whole text recorded so far.
    std::map<std::string, std::string> files;
    std::error_code ec;
    // With an error code passed, a tools folder that can't be opened ends the loop at once, and
    // the map stays empty.
    for (const auto& entry : fs::directory_iterator(host.state() + "/tools", ec))
        files[entry.path().filename().string()] = readFile(entry.path().string());
    return files;
}

// Between two looks at the records, only the read-only queries ran: the
// package script's --check and the disk probe (which records no arguments);
// in a removal's check not even those.
void expectOnlyQueriesRan(const std::map<std::string, std::string>& before,
                          const std::map<std::string, std::string>& after, bool removing) {
    // The only growth allowed: each line added to pm.sh.calls must be "--check kel", and each line
    // added to check_disk_space.sh.calls must be empty.
    const std::map<std::string, std::string> queries = {{"pm.sh.calls", "--check kel"},
                                                        {"check_disk_space.sh.calls", ""}};
    for (const auto& [file, text] : after) {
        const auto was = before.find(file);
        // A file that is new since the first look is compared as though it had been empty.
        const std::string old = was == before.end() ? "" : was->second;
        if (text == old)
            continue;
        const auto query = queries.find(file);
        // A change counts as a failure when this is a removal, when the file is not one of the
        // queries, or when the old text is no longer a prefix of the new one, meaning something
        // rewrote it rather than appended to it.
        if (removing || query == queries.end() || text.compare(0, old.size(), old) != 0) {
            ADD_FAILURE() << file << " changed:\n" << text;
            continue;
        }
        // Only the appended tail is checked, line by line; for example "--check kel\n" becoming
        // "--check kel\n--check kel\n" adds one line that matches.
        std::istringstream added(text.substr(old.size()));
        std::string line;
        while (std::getline(added, line))
            EXPECT_EQ(line, query->second) << file;
    }
    for (const auto& [file, text] : before)
        EXPECT_TRUE(after.count(file)) << file << " went away";
}

// The log's last run: from its start line on.
std::vector<std::string> lastRun(const SimHost& host) {
    // The host's log can hold several runs; the last kStartLine marks where the newest one begins.
    const auto all = logMessages(host.log());
    std::size_t start = 0;
    // Keeps overwriting start, so the last match wins; with no start line the whole log is
    // returned.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == kStartLine)
            start = i;
    return {all.begin() + static_cast<long>(start), all.end()};
}

// Strips only trailing newlines, so a message printed as "text\n" compares equal to the JSON's
// "text".
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// What the host looks like to a check: what must not change.
struct HostState {
    bool agent;
    std::string marker;
    std::string printk;
    bool locked;  // the lock file is there: some run took the lock
    std::string lock;
    std::map<std::string, std::string> tools;
    // Captures all fields at construction; a second HostState built after the check is compared
    // field by field in expectUntouched.
    explicit HostState(const SimHost& host)
        : agent(host.agentInstalled()), marker(readFile(host.hostPath(kAgentManifest))), printk(host.printk()),
          locked(fs::exists(host.hostPath(kLockPath))), lock(readFile(host.hostPath(kLockPath))),
          tools(records(host)) {}
};

// Nothing the check may not touch has changed.
void expectUntouched(const HostState& before, const HostState& after, bool removing) {
    EXPECT_EQ(after.agent, before.agent);
    EXPECT_EQ(after.marker, before.marker);
    EXPECT_EQ(after.printk, before.printk);
    EXPECT_EQ(after.locked, before.locked);
    EXPECT_EQ(after.lock, before.lock);
    // The tool records are diffed rather than compared outright, because the check's own read-only
    // queries are allowed to append to them.
    expectOnlyQueriesRan(before.tools, after.tools, removing);
}

// Who the log names as making a check: root, and the user who logged in when
// that is another one (the check inherits the test's login).
std::string checker() {
    // The log names root alone unless a login uid other than root is set for this process.
    std::string who = "root (uid 0)";
    unsigned long login = 0;
    std::istringstream in(readFile("/proc/self/loginuid"));
    // A failed parse, uid 0, or 4294967295 (2^32-1) all fall back to "root (uid 0)".
    if (!(in >> login) || login == 0 || login == 4294967295UL)
        return who;
    std::istringstream passwd(readFile("/etc/passwd"));
    std::string line;
    std::string name;
    while (std::getline(passwd, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string f; std::getline(parts, f, ':');)
            fields.push_back(f);
        // Matches the third colon-separated field of /etc/passwd (the uid) and takes the first
        // field as the user name.
        if (fields.size() > 2 && fields[2] == std::to_string(login)) {
            name = fields[0];
            break;
        }
    }
    // For example login 1000 gives "root (uid 0), logged in as builder (uid 1000)" when passwd
    // names the uid builder, and "..., logged in as uid 1000" when no entry names it.
    return who + ", logged in as " + (name.empty() ? "" : name + " (") + "uid " + std::to_string(login) +
        (name.empty() ? "" : ")");
}

// Builds the log line a check writes after the start line; sudo is appended after the checker, as
// in ", through sudo by nobody (uid 65534)".
std::string checkLine(bool removing, const std::string& sudo = "") {
    return std::string("Preflight check (--check ") + (removing ? "--remove" : "--install") + ") by " + checker() +
        sudo + ": nothing on the host is changed.";
}

struct Case {
    const char* name;
    std::vector<std::string> host;  // simhost settings
    std::string setup;              // a shell command run on the host first
    std::vector<std::string> env;   // the tools' scenario
    Spoil bundle;
    // Expected exit code of both the check and the real run that follows it.
    int status;
    std::string action;
    // The text <root> in these messages is replaced by the bundle's folder before comparing.
    Verdicts changed;  // from the mode's baseline; "<root>" stands for the bundle's folder
    std::vector<std::string> mandatory;
    std::vector<std::string> optional;
};

std::string withRoot(std::string text, const std::string& root) {
    // Restarts the search after the inserted folder, so a folder path that itself contains
    // "<root>" is not expanded again; for example "chmod go-w <root>/installer-cli" with root
    // "/tmp/b" becomes "chmod go-w /tmp/b/installer-cli".
    for (std::size_t at = text.find("<root>"); at != std::string::npos; at = text.find("<root>", at + root.size()))
        text.replace(at, 6, root);
    return text;
}

// Runs the check of a case and then a real unattended run of the same mode,
// which must end as the check said.
void runCase(const Case& c, bool removing) {
    SCOPED_TRACE(c.name);
    Bundle b;
    // The bundle is spoiled before the host is built, so the check sees the damaged bundle from
    // the start.
    spoil(b, c.bundle);
    SimHost host(c.host);
    std::vector<std::string> env = kNoSudo;
    env.insert(env.end(), c.env.begin(), c.env.end());
    // Set up before the first look, so that what the check finds is the host's.
    ASSERT_EQ(host.exec({"sh", "-c", c.setup.empty() ? "true" : c.setup}).status, 0);
    const HostState before(host);

    // --json makes the report machine-readable; --remove is the only thing that switches the mode,
    // since the default is an installation.
    std::vector<std::string> command = {b.program(), "--check", "--json"};
    if (removing)
        command.push_back("--remove");
    const RunResult r = host.exec(command, env);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.err, "");
    Json doc;
    // ASSERT stops this case at once, because none of the following expectations mean anything
    // without a parsed report.
    ASSERT_NO_THROW(doc = Json::parse(r.out)) << r.out;
    EXPECT_EQ(doc["version"], KEL_VERSION);
    EXPECT_EQ(doc["mode"], removing ? "remove" : "install");
    EXPECT_EQ(doc["action"], c.action);
    EXPECT_EQ(doc["exit_code"], c.status);
    // The expected verdicts are the mode's baseline with only this case's overrides applied.
    Verdicts want = baseline(removing);
    for (const auto& [name, verdict] : c.changed)
        want[name] = {verdict.result, withRoot(verdict.message, b.root)};
    std::vector<std::string> names;
    for (const auto& check : doc["checks"]) {
        const std::string name = check["name"].get<std::string>();
        names.push_back(name);
        const Verdict got = {check["result"].get<std::string>(), check["message"].get<std::string>()};
        EXPECT_EQ(got, want[name]) << name;
    }
    // Compares the list of names against kNames, so a missing, extra or reordered check fails even
    // when every verdict that is present matches.
    EXPECT_EQ(names, kNames);
    EXPECT_EQ(doc["packages"]["mandatory"], Json(c.mandatory));
    EXPECT_EQ(doc["packages"]["optional"], Json(c.optional));

    // The check must leave agent, manifest, console level, lock and tool records as they were.
    expectUntouched(before, HostState(host), removing);
    const auto log = lastRun(host);
    // The check writes its start line and its "nothing on the host is changed" line, in that
    // order.
    EXPECT_TRUE(hasInOrder(log, {kStartLine, checkLine(removing)}));
    // No log line may show a progress-tracked command or a package installation, since either
    // would mean the check did work instead of only querying.
    for (const auto& line : log) {
        EXPECT_EQ(line.find("exec_with_progress"), std::string::npos) << line;
        EXPECT_EQ(line.find("pm.sh --install"), std::string::npos) << line;
    }

    // The real run ends as the check said, with the first refusal's text.
    const RunResult real = host.exec({b.program(), removing ? "--remove" : "--install"}, env);
    EXPECT_EQ(real.status, c.status) << real.err;
    for (const auto& check : doc["checks"]) {
        if (check["result"] != "refused")
            continue;
        // A cancelled run shows its refusal on stdout and a fatal one on stderr; only the first
        // refused check, in report order, is compared, and a case with no refusal compares
        // nothing.
        const std::string shown = c.status == EXIT_CANCELLED ? real.out : real.err;
        EXPECT_EQ(trimmed(shown), check["message"].get<std::string>());
        break;
    }
}

// ---- an installation or upgrade ----------------------------------------------

TEST(Preflight, InstallationChecksReportWhatARealRunWouldDo) {
    // The default package lists the report gives: kel-runtime as mandatory and kel-extras-doc as
    // optional; cases where the package query fails or finds nothing expect both lists empty.
    const std::vector<std::string> m = {"kel-runtime"}, o = {"kel-extras-doc"}, none;
    const std::string kTrust = "The installer runs the bundle's tools only if no one but root can change them.\n"
                               "'<root>/installer-cli' can be written by the group root (0).\n"
                               "To fix it, run: chmod go-w <root>/installer-cli\n"
                               "or unpack the bundle as root into a folder that only root can write.";
    const std::string kFilesWritable = "The installer uses the bundle's files only if no one but root can change "
                                       "them.\n'<root>/installer-cli' can be written by the group root (0).\n"
                                       "To fix it, run: chmod go-w <root>/installer-cli\n"
                                       "or unpack the bundle as root into a folder that only root can write.";
    const std::string kDamaged = "'<root>/installer/check_selinux.sh' differs from the bundle's signed file list.\n"
                                 "The bundle is damaged or was changed after it was signed. Download the bundle "
                                 "again and unpack it as root into a new folder.";
    // Notable traces: in "several refusals at once" disk_space is the first refusal in check
    // order, so the run ends with EXIT_CANCELLED even though platform, migration_library and
    // packages also refuse. In "a damaged bundle" platform is still checked and refuses, because
    // only selinux, disk_space and packages run bundle tools and are skipped. With
    // KEL_PM_CHECK_EXIT=124 and output lines marked "o" and "m", the warning lists both packages
    // in the order given.
    const std::vector<Case> cases = {
        {"fresh host", {}, "", {}, Spoil::None, EXIT_DONE, "install", {}, m, o},
        {"the same agent", {"AGENT=yes"}, "", {}, Spoil::None, EXIT_DONE, "upgrade",
         {{"installed_agent", {"ok", kInstalled}}}, m, o},
        {"an older agent", {"AGENT=yes"}, kOlderManifest, {}, Spoil::None, EXIT_DONE, "upgrade",
         {{"installed_agent", {"ok", kInstalled}}}, m, o},
        {"no platform", {"PLATFORM=none"}, "", {}, Spoil::None, EXIT_FATAL, "none",
         {{"platform", {"refused", kNoPlatform}}}, m, o},
        {"an old platform", {"PLATFORM=4.0.0-463"}, "", {}, Spoil::None, EXIT_FATAL, "none",
         {{"platform", {"refused", kOldPlatform}}}, m, o},
        {"old installed kernels", {"KERNELS=2.6.18-028stab059.1"}, "", {}, Spoil::None, EXIT_FATAL, "none",
         {{"platform", {"refused", kOldKernels}}}, m, o},
        {"an old running kernel", {"RUNNING=2.6.18-028stab059.1"}, "", {}, Spoil::None, EXIT_FATAL, "none",
         {{"platform", {"refused", kOldRunning}}}, m, o},
        {"too little disk space", {}, "", {"KEL_DISK_EXIT=2", "KEL_DISK_OUT=" + kDiskText + "\n"}, Spoil::None,
         EXIT_CANCELLED, "none", {{"disk_space", {"refused", kDiskText}}}, m, o},
        {"SELinux present", {}, "", {"KEL_SELINUX_EXIT=0"}, Spoil::None, EXIT_DONE, "install",
         {{"selinux", {"warning", kSelinux}}}, m, o},
        {"the 64-bit library", {"MIGLIB=64"}, "", {}, Spoil::None, EXIT_FATAL, "none",
         {{"migration_library", {"refused", kLibrary}}}, m, o},
        {"the 32-bit library", {"MIGLIB=32"}, "", {}, Spoil::None, EXIT_DONE, "install", {}, m, o},
        {"no package manager, a mandatory package missing", {}, "", {"KEL_PM_CHECK_EXIT=124"}, Spoil::None,
         EXIT_FATAL, "none", {{"packages", {"refused", kNoPackageManager}}}, none, none},
        {"no package manager, an optional package missing", {}, "",
         {"KEL_PM_CHECK_EXIT=124", "KEL_PM_CHECK_OUT=o kel-extras-doc\nm kel-runtime\n"}, Spoil::None, EXIT_DONE,
         "install",
         {{"packages", {"warning", kNoManagerGoesOn + "; install these by hand:\n- kel-extras-doc\n- kel-runtime"}}},
         none, none},
        {"no package manager, nothing missing", {}, "", {"KEL_PM_CHECK_EXIT=124", "KEL_PM_CHECK_OUT="},
         Spoil::None, EXIT_DONE, "install", {{"packages", {"warning", kNoManagerGoesOn + "."}}}, none, none},
        {"nothing missing", {}, "", {"KEL_PM_CHECK_OUT= \n"}, Spoil::None, EXIT_DONE, "install",
         {{"packages", {"ok", ""}}}, none, none},
        {"the package query fails", {}, "", {"KEL_PM_CHECK_EXIT=3"}, Spoil::None, EXIT_FATAL, "none",
         {{"packages", {"refused", kQueryFailed}}}, none, none},
        {"an untrusted bundle", {}, "", {}, Spoil::Untrusted, EXIT_FATAL, "none",
         {{"bundle_trust", {"refused", kTrust}},
          {"bundle_files", {"refused", kFilesWritable}},
          {"selinux", {"skipped", toolsNotRun("bundle_trust")}},
          {"disk_space", {"skipped", toolsNotRun("bundle_trust")}},
          {"packages", {"skipped", toolsNotRun("bundle_trust")}}},
         none, none},
        {"a damaged bundle", {"RUNNING=2.6.18-028stab059.1"}, "", {}, Spoil::Damaged, EXIT_FATAL, "none",
         {{"bundle_files", {"refused", kDamaged}},
          {"selinux", {"skipped", toolsNotRun("bundle_files")}},
          {"disk_space", {"skipped", toolsNotRun("bundle_files")}},
          {"platform", {"refused", kOldRunning}},
          {"packages", {"skipped", toolsNotRun("bundle_files")}}},
         none, none},
        {"installer-cli missing", {}, "", {}, Spoil::WithoutTool, EXIT_FATAL, "none",
         {{"bundle",
           {"refused", "An error occurred when checking archives: \nfile 'installer-cli': No such file or directory"}}},
         m, o},
        {"an unsigned bundle", {}, "", {}, Spoil::Unsigned, EXIT_DONE, "install",
         {{"bundle_files",
           {"warning", "Warning: this bundle has no signed file list (SHA256SUMS); its files are not checked."}}},
         m, o},
        {"an unsigned bundle, a build that requires a signature", {}, "", {}, Spoil::StrictUnsigned, EXIT_FATAL,
         "none",
         {{"bundle_files",
           {"refused", "This bundle has no signed file list (SHA256SUMS), and this installer runs only signed "
                       "bundles.\nDownload the bundle again, as it is published, with its SHA256SUMS and "
                       "SHA256SUMS.minisig."}},
          {"selinux", {"skipped", toolsNotRun("bundle_files")}},
          {"disk_space", {"skipped", toolsNotRun("bundle_files")}},
          {"packages", {"skipped", toolsNotRun("bundle_files")}}},
         none, none},
        {"a link planted at the lock's path", {}, "ln -s /etc/hostname " + kLockPath, {}, Spoil::None, EXIT_FATAL,
         "none",
         {{"lock",
           {"refused", "The lock file " + kLockPath + " cannot be used: it is a symbolic link.\nNothing was changed. "
                       "Remove the file and run the installer again: only the installer itself should create it."}}},
         m, o},
        {"several refusals at once", {"RUNNING=2.6.18-028stab059.1", "MIGLIB=64"}, "",
         {"KEL_SELINUX_EXIT=0", "KEL_DISK_EXIT=2", "KEL_DISK_OUT=" + kDiskText, "KEL_PM_CHECK_EXIT=124"},
         Spoil::None, EXIT_CANCELLED, "none",
         {{"selinux", {"warning", kSelinux}},
          {"disk_space", {"refused", kDiskText}},
          {"platform", {"refused", kOldRunning}},
          {"migration_library", {"refused", kLibrary}},
          {"packages", {"refused", kNoPackageManager}}},
         none, none},
    };
    // Each case gets its own bundle and host inside runCase, so the cases do not affect one
    // another.
    for (const auto& c : cases)
        runCase(c, false);
}

// ---- a removal ---------------------------------------------------------------

TEST(Preflight, RemovalChecksOnlyWhatARemovalNeeds) {
    // Only installed_agent and the four checks before it decide a removal; the third case shows
    // that platform, library, disk, SELinux and package failures change nothing for it.
    const std::vector<Case> cases = {
        {"with an agent", {"AGENT=yes"}, "", {}, Spoil::None, EXIT_DONE, "remove", {}, {}, {}},
        {"without an agent", {}, "", {}, Spoil::None, EXIT_FATAL, "none",
         {{"installed_agent", {"refused", kNotInstalled}}}, {}, {}},
        // Nothing an installation would refuse stands in a removal's way.
        {"on a host an installation would refuse", {"AGENT=yes", "PLATFORM=none", "MIGLIB=64"}, "",
         {"KEL_SELINUX_EXIT=0", "KEL_DISK_EXIT=2", "KEL_PM_CHECK_EXIT=3"}, Spoil::None, EXIT_DONE, "remove", {}, {},
         {}},
        {"an untrusted bundle", {"AGENT=yes"}, "", {}, Spoil::Untrusted, EXIT_FATAL, "none",
         {{"bundle_trust",
           {"refused", "The installer runs the bundle's tools only if no one but root can change them.\n"
                       "'<root>/installer-cli' can be written by the group root (0).\n"
                       "To fix it, run: chmod go-w <root>/installer-cli\n"
                       "or unpack the bundle as root into a folder that only root can write."}},
          {"bundle_files",
           {"refused", "The installer uses the bundle's files only if no one but root can change them.\n"
                       "'<root>/installer-cli' can be written by the group root (0).\n"
                       "To fix it, run: chmod go-w <root>/installer-cli\n"
                       "or unpack the bundle as root into a folder that only root can write."}}},
         {}, {}},
        {"installer-cli missing", {"AGENT=yes"}, "", {}, Spoil::WithoutTool, EXIT_FATAL, "none",
         {{"bundle",
           {"refused", "An error occurred when checking archives: \nfile 'installer-cli': No such file or directory"}}},
         {}, {}},
    };
    // Runs each case in removal mode, so baseline(true) is the starting point and any change to a
    // tool record fails.
    for (const auto& c : cases)
        runCase(c, true);
}

// Tool output with invalid UTF-8 and control bytes must still come out as JSON that parses.
TEST(Preflight, ToolsPrintingAnyBytesLeaveTheJsonValid) {
    TempDir dir;
    // The length 15 is passed explicitly so every byte listed goes into the file exactly as
    // written, including the cut-off two-byte tail.
    writeFile(dir.path + "/disk", std::string("\xff\xfe free\x1b[2J\x01 \xe2\x82", 15));
    writeFile(dir.path + "/packages", "m kel-\xffruntime\no kel\x7f-doc\n");
    SimHost host;
    const RunResult r = host.run({"--check", "--json"}, {"KEL_DISK_EXIT=2", "KEL_DISK_OUT_FILE=" + dir.path + "/disk",
                                                         "KEL_PM_CHECK_OUT_FILE=" + dir.path + "/packages"});
    EXPECT_EQ(r.status, EXIT_CANCELLED);
    ASSERT_TRUE(Json::accept(r.out)) << r.out;
    const Json doc = Json::parse(r.out);
    // Index 7 is disk_space in kNames order: lock, bundle_trust, bundle_files, bundle,
    // installed_agent, licence, selinux, disk_space.
    EXPECT_EQ(doc["checks"][7]["name"], "disk_space");
    // Each of the two leading invalid bytes, and the cut-off tail as a whole, become one
    // three-byte sequence; ESC and 0x01 are valid UTF-8 and are kept as they are.
    EXPECT_EQ(doc["checks"][7]["message"], "\xef\xbf\xbd\xef\xbf\xbd free\x1b[2J\x01 \xef\xbf\xbd");
    EXPECT_EQ(doc["packages"]["mandatory"], Json({"kel-\xef\xbf\xbdruntime"}));
    // Byte 0x7f is valid UTF-8, so the optional package name keeps it unchanged.
    EXPECT_EQ(doc["packages"]["optional"], Json({"kel\x7f-doc"}));
}

// ---- a busy host ----------------------------------------------------------------

TEST(Preflight, ABusyHostIsReportedWithoutTakingTheLock) {
    SimHost host;
    ASSERT_TRUE(host.shareNamespace());
    // A real installation, held in its installation tool until released.
    Background holder(host, {"--install"}, kHeldTool);
    // The holder has reached its installation tool once the tool records a call, so by then it
    // holds the lock.
    ASSERT_TRUE(pollUntil([&] { return !host.cliCalls().empty(); }));
    const pid_t holderPid = installerPid(host);
    ASSERT_GT(holderPid, 0);
    std::string since;
    // The lock file records its holder's start time on a line beginning "since "; the expected
    // busy message repeats it along with the holder's pid.
    for (const auto& line : SimHost::lines(host.hostPath(kLockPath)))
        if (line.rfind("since ", 0) == 0)
            since = line.substr(6);
    const std::string busy = "This host is busy: another run of the installer, process " +
        std::to_string(holderPid) + ", started " + since + ", is installing (--install).\nTry again when it has ended.";

    // Both modes are checked against the same held lock, and neither may take it or change the
    // host.
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "--remove" : "--install");
        const HostState before(host);
        std::vector<std::string> args = {"--check", "--json"};
        if (removing)
            args.push_back("--remove");
        const RunResult r = host.run(args, kNoSudo);
        // The lock comes first in a real run: its code wins over a later refusal.
        EXPECT_EQ(r.status, EXIT_BUSY);
        EXPECT_EQ(r.err, "");
        const Json doc = Json::parse(r.out);
        EXPECT_EQ(doc["action"], "none");
        EXPECT_EQ(doc["exit_code"], EXIT_BUSY);
        Verdicts want = baseline(removing);
        want["lock"] = {"refused", busy};
        // The holder has not installed the agent yet.
        want["installed_agent"] = {removing ? "refused" : "ok", kNotInstalled};
        for (const auto& check : doc["checks"])
            EXPECT_EQ((Verdict{check["result"].get<std::string>(), check["message"].get<std::string>()}),
                      want[check["name"].get<std::string>()])
                << check["name"];
        expectUntouched(before, HostState(host), removing);
    }
    // A real run that comes now is refused with the same text.
    const RunResult real = host.run({"--install"}, kNoSudo);
    EXPECT_EQ(real.status, EXIT_BUSY);
    EXPECT_EQ(real.err, busy + "\n");

    // Releasing the held tool lets the holder finish its installation and free the lock.
    release(host, "installer-cli");
    EXPECT_EQ(holder.result().status, EXIT_DONE);
    // Once the holder is gone, so is the refusal.
    const RunResult after = host.run({"--check", "--json"}, kNoSudo);
    EXPECT_EQ(after.status, EXIT_DONE);
    const Json doc = Json::parse(after.out);
    EXPECT_EQ(doc["checks"][0]["result"], "ok");
    // The holder's installation put an agent in place, so the next check reports an upgrade and
    // the lock check passes again.
    EXPECT_EQ(doc["action"], "upgrade");
}

TEST(Preflight, ARealRunStartsWhileACheckRuns) {
    SimHost host;
    ASSERT_TRUE(host.shareNamespace());
    // The check waits in its disk probe until released.
    std::future<RunResult> check = std::async(std::launch::async, [&host] {
        // KEL_DISK_DELAY and KEL_HOLD_RELEASE keep the check waiting inside its disk probe; the
        // empty SUDO_UID gives this run no sudo caller.
        return host.run({"--check", "--json"}, {"SUDO_UID=", "KEL_DISK_DELAY=120", "KEL_HOLD_RELEASE=1"});
    });
    // The disk probe's call file appears once the check has gone past the lock check and is
    // waiting.
    ASSERT_TRUE(pollUntil([&] { return fs::exists(host.state() + "/tools/check_disk_space.sh.calls"); }));
    // The real run succeeds while the check is still running, which shows the check does not hold
    // the lock.
    const RunResult real = host.run({"--install"}, kNoSudo);
    EXPECT_EQ(real.status, EXIT_DONE) << real.err;
    EXPECT_TRUE(host.agentInstalled());
    release(host, "check_disk_space.sh");
    // Waits at most 60 seconds for the released check, so a check that never returns fails the
    // test rather than blocking it.
    ASSERT_EQ(check.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const RunResult r = check.get();
    EXPECT_EQ(r.status, EXIT_DONE);
    // It looked at the host before the installation.
    EXPECT_EQ(Json::parse(r.out)["action"], "install");
}

// ---- the lines for a person ------------------------------------------------------

TEST(Preflight, PlainLinesShowEachCheckAndWhatARealRunWouldDo) {
    // A plain-output case: the host settings, the command line, extra environment, and the exact
    // stdout and exit code expected.
    struct Plain {
        const char* name;
        std::vector<std::string> host;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string out;
    };
    // The first four lines of a host whose bundle passes.
    const std::string kBundleOk = "lock               ok\n"
                                  "bundle_trust       ok\n"
                                  "bundle_files       ok\n"
                                  "bundle             ok\n";
    // Empty LC_ALL, LC_MESSAGES and LANGUAGE leave LANG to choose German messages.
    const std::vector<std::string> german = {"LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "LANG=de_DE.UTF-8"};
    std::vector<std::string> germanSelinux = german;
    germanSelinux.push_back("KEL_SELINUX_EXIT=0");
    // Check names are padded to a 19-character column and message continuation lines start 21
    // spaces in. The closing sentence names the first refusal and its exit code, for example
    // disk_space and 10 in "several refusals".
    const std::vector<Plain> cases = {
        {"a host that would install", {}, {"--check"}, {}, EXIT_DONE,
         kBundleOk +
         "installed_agent    ok: Kelvarin is not installed\n"
         "licence            ok\n"
         "selinux            ok\n"
         "disk_space         ok\n"
         "platform           ok\n"
         "migration_library  ok\n"
         "packages           ok: These packages are missing; a real run installs them first:\n"
         "                     - kel-runtime\n"
         "                     - kel-extras-doc\n"
         "\n"
         "A real run would install Kelvarin.\n"},
        {"several refusals", {"RUNNING=2.6.18-028stab059.1", "MIGLIB=64"}, {"--check"},
         {"KEL_SELINUX_EXIT=0", "KEL_DISK_EXIT=2", "KEL_DISK_OUT=" + kDiskText, "KEL_PM_CHECK_EXIT=124"},
         EXIT_CANCELLED,
         kBundleOk +
         "installed_agent    ok: Kelvarin is not installed\n"
         "licence            ok\n"
         "selinux            warning: SELinux detected. It can block proper work of this software.\n"
         "                     As a workaround you may disable SELinux or set it in a permissive mode.\n"
         "disk_space         refused: Only 12 MB free in /usr, 300 MB needed.\n"
         "platform           refused: Installation can not be continued.\n"
         "                     The currently loaded kernel is not supported by the Corvane agent.\n"
         "                     Reboot into kernel 2.6.18-028stab060.1 or later and start the installation again.\n"
         "migration_library  refused: Installation can not be continued.\n"
         "                     You have incompatible 64-bit libcvnbdmig library installed already.\n"
         "packages           refused: Installer cannot detect package manager on your system. Install the "
         "following packages and rerun Kelvarin installation:\n"
         "                     - kel-runtime\n"
         "                     - kel-extras-doc\n"
         "\n"
         "A real run would stop at the check disk_space, change nothing and end with exit code 10.\n"},
        {"a removal that would remove", {"AGENT=yes"}, {"--check", "--remove"}, {}, EXIT_DONE,
         kBundleOk +
         "installed_agent    ok: Kelvarin is installed\n"
         "licence            skipped: A removal does not make this check.\n"
         "selinux            skipped: A removal does not make this check.\n"
         "disk_space         skipped: A removal does not make this check.\n"
         "platform           skipped: A removal does not make this check.\n"
         "migration_library  skipped: A removal does not make this check.\n"
         "packages           skipped: A removal does not make this check.\n"
         "\n"
         "A real run would remove Kelvarin.\n"},
        {"in German", {"AGENT=yes"}, {"--check"}, germanSelinux, EXIT_DONE,
         kBundleOk +
         "installed_agent    ok: Kelvarin ist installiert\n"
         "licence            ok\n"
         "selinux            Warnung: SELinux erkannt. Es kann die korrekte Funktion dieser Software verhindern.\n"
         "                     Abhilfe: Deaktivieren Sie SELinux oder schalten Sie es in den Modus „permissive“.\n"
         "disk_space         ok\n"
         "platform           ok\n"
         "migration_library  ok\n"
         "packages           ok: Diese Pakete fehlen; ein echter Lauf installiert sie zuerst:\n"
         "                     - kel-runtime\n"
         "                     - kel-extras-doc\n"
         "\n"
         "Ein echter Lauf würde Kelvarin aktualisieren.\n"},
        {"a removal in German that would stop", {}, {"--check", "--remove"}, german, EXIT_FATAL,
         kBundleOk +
         "installed_agent    abgelehnt: Kelvarin ist nicht installiert\n"
         "licence            übersprungen: Eine Entfernung macht diese Prüfung nicht.\n"
         "selinux            übersprungen: Eine Entfernung macht diese Prüfung nicht.\n"
         "disk_space         übersprungen: Eine Entfernung macht diese Prüfung nicht.\n"
         "platform           übersprungen: Eine Entfernung macht diese Prüfung nicht.\n"
         "migration_library  übersprungen: Eine Entfernung macht diese Prüfung nicht.\n"
         "packages           übersprungen: Eine Entfernung macht diese Prüfung nicht.\n"
         "\n"
         "Ein echter Lauf würde bei der Prüfung installed_agent anhalten, nichts ändern und mit dem Exit-Code 1 "
         "enden.\n"},
    };
    // Each case gets a fresh host, and kNoSudo comes before the case's own environment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host(c.host);
        std::vector<std::string> env = kNoSudo;
        env.insert(env.end(), c.env.begin(), c.env.end());
        const RunResult r = host.run(c.args, env);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// ---- the command line and the log ------------------------------------------------

TEST(Preflight, ModeUiAndForceLeaveTheReportAsItIs) {
    // The mode defaults to an installation; --ui is ignored as in any
    // unattended run (there is no terminal here); --force only changes the
    // installation tool's command line, which a check does not run.
    SimHost host;
    // The report from a bare --check --json is the reference that the other command lines must
    // reproduce byte for byte.
    const RunResult first = host.run({"--check", "--json"}, kNoSudo);
    EXPECT_EQ(first.status, EXIT_DONE);
    // Each argument set adds an explicit install flag, a --ui setting or -f to --check --json;
    // none of them may change the exit code, stderr or the report.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--install", "--check", "--json"}, {"-i", "--check", "--json", "--ui=full"},
          {"--check", "--json", "-f", "--ui=plain"}}) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const RunResult r = host.run(args, kNoSudo);
        EXPECT_EQ(r.status, EXIT_DONE);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, first.out);
    }
    // No run above called the installation tool, so neither the mode flags nor -f made a check
    // install anything.
    EXPECT_TRUE(host.cliCalls().empty());
}

TEST(Preflight, TheLogSaysWhoCheckedAndWhatARealRunWouldDo) {
    // A logging case: the caller's environment and the entries the newest run must contain in
    // order.
    struct LogCase {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> entries;
    };
    // A check that would succeed ends its log with the "Preflight check done" line; one that would
    // end with code 10 adds "Exiting with code 10" after that line.
    const std::vector<LogCase> cases = {
        {"a host that would install", {"SUDO_UID="},
         {kStartLine, checkLine(false), "Check lock: ok", "Check bundle_trust: ok", "Check bundle_files: ok",
          "Check bundle: ok", "Check installed_agent: ok: Kelvarin is not installed", "Check licence: ok",
          "Check selinux: ok", "Check disk_space: ok", "Check platform: ok", "Check migration_library: ok",
          "Check packages: ok: These packages are missing; a real run installs them first:", "- kel-runtime",
          "- kel-extras-doc", "Preflight check done: a real run would install (exit code 0); nothing was changed."}},
        {"through sudo, too little space", {"SUDO_UID=65534", "KEL_DISK_EXIT=2", "KEL_DISK_OUT=" + kDiskText},
         {kStartLine, checkLine(false, ", through sudo by nobody (uid 65534)"),
          "Check disk_space: refused: " + kDiskText,
          "Preflight check done: a real run would end before any change (exit code 10); nothing was changed.",
          "Exiting with code 10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost host;
        // Only the log is examined here; the run's exit code and output are covered by the tests
        // above.
        host.run({"--check"}, c.env);
        const auto log = lastRun(host);
        EXPECT_TRUE(hasInOrder(log, c.entries));
        // A check logs neither the line of an unattended run nor anything of one.
        EXPECT_FALSE(hasInOrder(log, {"Unattended install mode."}));
        // The last entry is compared exactly, so nothing may be logged after the run's closing
        // line.
        EXPECT_EQ(log.back(), c.entries.back());
    }
}

}  // namespace
