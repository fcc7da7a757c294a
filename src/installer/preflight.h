// --check: every check that a real run of the mode makes before it changes the
// host, in the same order and through the same functions, each reported
// instead of acted on. Nothing that changes the host is started, the lock is
// only looked at, and nothing is asked or drawn.
#pragma once

#include <string>
#include <vector>

#include "installer/check_result.h"

// The checks' names, fixed for scripts.
namespace check_name {
inline constexpr const char* LOCK = "lock";
inline constexpr const char* BUNDLE_TRUST = "bundle_trust";
inline constexpr const char* BUNDLE_FILES = "bundle_files";
inline constexpr const char* BUNDLE = "bundle";
inline constexpr const char* INSTALLED_AGENT = "installed_agent";
inline constexpr const char* LICENCE = "licence";
inline constexpr const char* SELINUX = "selinux";
inline constexpr const char* DISK_SPACE = "disk_space";
inline constexpr const char* PLATFORM = "platform";
inline constexpr const char* MIGRATION_LIBRARY = "migration_library";
inline constexpr const char* PACKAGES = "packages";
}  // namespace check_name

struct PreflightCheck {
    const char* name;  // fixed, for scripts
    CheckResult result;
};

struct PreflightReport {
    bool removing = false;
    bool agent_installed = false;
    std::vector<PreflightCheck> checks;  // in the real run's order
    // What the package script's installation would install: empty when
    // nothing is missing, the query failed or was not made.
    std::vector<std::string> mandatory;
    std::vector<std::string> optional;
};

// Runs the checks of an installation (or upgrade) or of a removal.
// require_signature: the build refuses a bundle without a signed file list.
PreflightReport run_preflight_checks(bool removing, bool require_signature);

// The code an unattended real run would end with now: the first refusal's,
// or EXIT_DONE.
int preflight_exit_code(const PreflightReport& report);
// What that run would do: "install", "upgrade", "remove", or "none" when it
// would end before any change.
const char* preflight_action(const PreflightReport& report);

// A verdict as the JSON and the log name it: "ok", "warning", "refused" or
// "skipped".
const char* check_verdict_name(CheckVerdict verdict);

// The report as one JSON document (with a final line break). Bytes that are
// not UTF-8 in a message (a tool's output) become U+FFFD.
std::string preflight_json(const PreflightReport& report);
// The report as lines for a person: one per check with its result and its
// message (further lines of a message indented), then what a real run would do.
std::vector<std::string> preflight_lines(const PreflightReport& report);

// main's way for --check, after the command line, the root check and the
// log path: logs that this is a check and who made it, runs the checks,
// prints the report (JSON or lines) on standard output, logs the outcome and
// exits with preflight_exit_code.
[[noreturn]] void run_preflight(bool removing, bool json, bool require_signature);
