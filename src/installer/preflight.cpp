#include "installer/preflight.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "exec/accounts.h"
#include "exec/command.h"
#include "exec/log.h"
#include "exec/text.h"
#include "installer/bundle_files.h"
#include "installer/bundle_trust.h"
#include "installer/driver.h"
#include "installer/frames.h"
#include "installer/host_lock.h"
#include "installer/packages.h"
#include "installer/restrictions.h"

namespace {

// A message as the report shows it: a tool's trailing line breaks dropped.
CheckResult reported(CheckResult result) {
    while (!result.message.empty() && (result.message.back() == '\n' || result.message.back() == '\r'))
        result.message.pop_back();
    return result;
}

// The bundle's tools run only from a bundle that passed these two checks:
// the name of the one that refused, or null.
const char* tools_blocked_by(const PreflightReport& report) {
    for (const PreflightCheck& check : report.checks) {
        const bool bundle_check = std::strcmp(check.name, check_name::BUNDLE_TRUST) == 0 ||
            std::strcmp(check.name, check_name::BUNDLE_FILES) == 0;
        if (bundle_check && check.result.verdict == CheckVerdict::Refused)
            return check.name;
    }
    return nullptr;
}

void add(PreflightReport& report, const char* name, CheckResult result) {
    report.checks.push_back({name, reported(std::move(result))});
}

CheckResult not_for_removal() {
    return check_skipped(_("A removal does not make this check."));
}

CheckResult tools_not_run(const char* blocker) {
    return check_skipped(strfmt(_("Not run: the check %s refused the bundle, and none of its tools is run then."),
                                blocker));
}

// The checks only an installation or upgrade makes, after the licence.
void installation_checks(PreflightReport& report) {
    add(report, check_name::LICENCE, licence_result(licence_path()));
    const char* blocker = tools_blocked_by(report);
    add(report, check_name::SELINUX, blocker ? tools_not_run(blocker) : selinux_result());
    add(report, check_name::DISK_SPACE, blocker ? tools_not_run(blocker) : disk_space_result());
    add(report, check_name::PLATFORM, platform_result());
    add(report, check_name::MIGRATION_LIBRARY, migration_library_result());
    if (blocker) {
        add(report, check_name::PACKAGES, tools_not_run(blocker));
        return;
    }
    CapturedText list;
    bool install = false;
    add(report, check_name::PACKAGES, query_missing_packages(list, &install));
    if (install)
        split_package_list(list.text, &report.mandatory, &report.optional);
}

// "name (uid N)", or "uid N" when the account files do not know it.
std::string person(unsigned long uid) {
    const std::string name = account_name(PASSWD_FILE, uid);
    return name.empty() ? strfmt("uid %lu", uid) : strfmt("%s (uid %lu)", name.c_str(), uid);
}

// Who makes the check: the user it runs as, the one who logged in (su and
// sudo keep that), and the one who used sudo.
std::string who_checks() {
    const unsigned long uid = getuid();
    std::string who = person(uid);
    unsigned long login = 0;
    std::ifstream loginuid("/proc/self/loginuid");
    // (uid_t)-1: no login session recorded.
    if (loginuid >> login && login != static_cast<unsigned long>(static_cast<uid_t>(-1)) && login != uid)
        who += ", logged in as " + person(login);
    if (const uid_t sudo = sudo_user(); sudo != 0)
        who += ", through sudo by " + person(sudo);
    return who;
}

void log_report(const PreflightReport& report) {
    for (const PreflightCheck& check : report.checks) {
        const std::string& message = check.result.message;
        write_log("Check %s: %s%s%s\n", check.name, check_verdict_name(check.result.verdict), message.empty() ? "" : ": ",
                  message.c_str());
    }
    const int code = preflight_exit_code(report);
    write_log("Preflight check done: a real run would %s (exit code %d); nothing was changed.\n",
              code == EXIT_DONE ? preflight_action(report) : "end before any change", code);
    if (code != EXIT_DONE)
        write_log("Exiting with code %d\n", code);
}

}  // namespace

PreflightReport run_preflight_checks(bool removing, bool require_signature) {
    PreflightReport report;
    report.removing = removing;
    // In the order of a real run: the lock before anything else, who may
    // change the bundle and its signed list before any of its tools.
    add(report, check_name::LOCK, host_lock_check());
    add(report, check_name::BUNDLE_TRUST, bundle_trust_result());
    add(report, check_name::BUNDLE_FILES, bundle_files_result(require_signature, false));
    add(report, check_name::BUNDLE, archive_result(archive_files));
    report.agent_installed = get_installed() == 1;
    add(report, check_name::INSTALLED_AGENT, installed_agent_result(report.agent_installed, removing));
    if (!removing) {
        installation_checks(report);
        return report;
    }
    for (const char* name : {check_name::LICENCE, check_name::SELINUX, check_name::DISK_SPACE, check_name::PLATFORM,
                             check_name::MIGRATION_LIBRARY, check_name::PACKAGES})
        add(report, name, not_for_removal());
    return report;
}

int preflight_exit_code(const PreflightReport& report) {
    for (const PreflightCheck& check : report.checks)
        if (check.result.verdict == CheckVerdict::Refused)
            return check.result.exit_code;
    return EXIT_DONE;
}

const char* preflight_action(const PreflightReport& report) {
    if (preflight_exit_code(report) != EXIT_DONE)
        return "none";
    if (report.removing)
        return "remove";
    return report.agent_installed ? "upgrade" : "install";
}

void run_preflight(bool removing, bool json, bool require_signature) {
    write_log("\n\n%s %s Installer started.\n", PRODUCT_NAME, KEL_VERSION);
    write_log("Preflight check (--check %s) by %s: nothing on the host is changed.\n",
              removing ? "--remove" : "--install", who_checks().c_str());
    setenv("HLC_WRAPPER_LIBREPO", "", 1);

    const PreflightReport report = run_preflight_checks(removing, require_signature);
    if (json) {
        std::fputs(preflight_json(report).c_str(), stdout);
    } else {
        for (const std::string& line : preflight_lines(report))
            print_line(stdout, line.c_str());
    }
    std::fflush(stdout);
    log_report(report);
    std::exit(preflight_exit_code(report));
}
