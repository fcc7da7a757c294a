// What one check of the host or the bundle found. A real run acts on it (it
// asks, or ends through Error or insExit); a preflight (--check) collects
// every check's result and goes on.
#pragma once

#include <string>
#include <utility>

#include "common/state.h"

enum class CheckVerdict {
    Ok,       // nothing stands in the way
    Warning,  // an interactive run asks; an unattended one goes on
    Refused,  // an unattended run ends with exit_code
    Skipped,  // not made (the preflight's own verdict: the mode, or an earlier refusal)
};

struct CheckResult {
    CheckVerdict verdict = CheckVerdict::Ok;
    // As the run shows it, translated; empty when it shows nothing.
    std::string message;
    // Refused: what an unattended run ends with.
    int exit_code = EXIT_DONE;
};

inline CheckResult check_ok(std::string message = {}) {
    return {CheckVerdict::Ok, std::move(message), EXIT_DONE};
}

inline CheckResult check_warning(std::string message) {
    return {CheckVerdict::Warning, std::move(message), EXIT_DONE};
}

inline CheckResult check_refused(int exit_code, std::string message) {
    return {CheckVerdict::Refused, std::move(message), exit_code};
}

inline CheckResult check_skipped(std::string why) {
    return {CheckVerdict::Skipped, std::move(why), EXIT_DONE};
}

// The real run's way out of a refused check: the message through Error, with
// the check's exit code. Returns for any other verdict.
void end_if_refused(const CheckResult& result);
