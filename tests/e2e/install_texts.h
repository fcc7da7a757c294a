// What the installer prints and runs on the simulated host: the texts of a
// run, the installation tool's command line and arguments, and a log check.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kel {

inline const std::string kLogPath = "/var/log/halcrest-kel-agent.log";
inline const std::string kAgentManifest = "/usr/share/halcrest-kel-agent/Manifest";
// What simhost's uname shim prints by default.
inline const std::string kRunning = "2.6.32-042stab123.1";

// The first entry of a run's log, and the help text on standard output.
inline const std::string kStartLine = "Kelvarin " KEL_VERSION " Installer started.";
inline const std::string kUsage =
    "Kelvarin installer " KEL_VERSION "\n"
    "Usage: install [OPTION]\n"
    "       -i,--install                automatic (unattended) installation or upgrade \n"
    "       -r,--remove                 automatic (unattended) removal \n"
    "       -f,--force                  forced removing mode: skip errors and try to do as much as possible \n"
    "          --ui=MODE                dialogs: auto (the default), full or plain\n"
    "          --check                  report what a run would do; change nothing\n"
    "          --json                   with --check: the report as JSON\n"
    "       -h,--help                   display this help text\n"
    "       -v,--version                report version\n";

inline const std::string kWaitInstall = "Please wait while installing is in progress\n";
inline const std::string kWaitUpgrade = "Please wait while upgrading is in progress\n";
inline const std::string kWaitRemove = "Please wait while removing is in progress\n";
inline const std::string kFinishInstall =
    "Congratulations!\n\nYou have successfully completed installing Kelvarin for Linux.\n\n\n";
inline const std::string kFinishUpgrade =
    "Congratulations!\n\nYou have successfully completed updating Kelvarin for Linux.\n\n";
inline const std::string kFinishRemove = "Congratulations!\n\nYou have successfully removed Kelvarin for Linux.\n\n\n";

// The recommendation box as printed; list is the dashed form.
inline std::string recommendation(const std::string& list) {
    return "Kelvarin was successfully installed, but we recommend you to install the following packages as "
           "well:\n" +
           list + "\n";
}

// The default scenario leaves this optional package out.
inline const std::string kDefaultLeftOut = "- kel-extras-doc\n";

// The arguments the stand-in installation tool records for one run.
inline std::string cliArgs(const std::string& actionAndManifest, bool force = false,
                           const std::string& log = kLogPath) {
    return "--verbose --logfile=" + log + " --progress --define=kversion=" + kRunning + (force ? " --force" : "") +
           " " + actionAndManifest;
}

// The tool's command line as the installer composes and logs it.
inline std::string cliCommand(const std::string& options, const std::string& manifest, bool force = false) {
    return "./installer-cli --verbose --logfile=" + kLogPath +
           " --progress --define=\"kversion=$(uname -r)\"    " + (force ? "--force" : "") + " " + options + " " +
           manifest + " 2>&1";
}

// Passes when every expected entry occurs in lines, in this order.
inline ::testing::AssertionResult hasInOrder(const std::vector<std::string>& lines,
                                             const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const auto& want : expected) {
        while (at < lines.size() && lines[at] != want)
            ++at;
        if (at == lines.size()) {
            std::string all;
            for (const auto& l : lines)
                all += "  | " + l + "\n";
            return ::testing::AssertionFailure() << "missing (in order): " << want << "\nlog:\n" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace kel
