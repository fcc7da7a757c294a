// The preflight's report: one JSON document for scripts, lines for a person.
#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>

#include "exec/text.h"
#include "installer/preflight.h"

namespace {

// Check names are ASCII; their column holds the longest and two blanks.
constexpr std::size_t NAME_COLUMN = 19;

std::string what_a_run_would_do(const PreflightReport& report) {
    const int code = preflight_exit_code(report);
    if (code != EXIT_DONE) {
        for (const PreflightCheck& check : report.checks)
            if (check.result.verdict == CheckVerdict::Refused)
                return strfmt(_("A real run would stop at the check %s, change nothing and end with exit code %d."),
                              check.name, code);
    }
    if (report.removing)
        return strfmt(_("A real run would remove %s."), PRODUCT_NAME);
    if (report.agent_installed)
        return strfmt(_("A real run would upgrade %s."), PRODUCT_NAME);
    return strfmt(_("A real run would install %s."), PRODUCT_NAME);
}

}  // namespace

const char* check_verdict_name(CheckVerdict verdict) {
    // TRANSLATORS: a check's result in the preflight's lines (the JSON keeps the English word).
    // In CheckVerdict's order.
    static constexpr const char* kNames[] = {N_("ok"), N_("warning"), N_("refused"), N_("skipped")};
    return kNames[static_cast<int>(verdict)];
}

std::string preflight_json(const PreflightReport& report) {
    using Json = nlohmann::ordered_json;
    Json checks = Json::array();
    for (const PreflightCheck& check : report.checks)
        checks.push_back(Json{{"name", check.name},
                              {"result", check_verdict_name(check.result.verdict)},
                              {"message", check.result.message}});
    const Json doc = {
        {"version", KEL_VERSION},
        {"mode", report.removing ? "remove" : "install"},
        {"action", preflight_action(report)},
        {"exit_code", preflight_exit_code(report)},
        {"checks", checks},
        {"packages", {{"mandatory", report.mandatory}, {"optional", report.optional}}},
    };
    // A tool's output may hold anything: bytes that are no UTF-8 become
    // U+FFFD instead of ending the run with an exception.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::vector<std::string> preflight_lines(const PreflightReport& report) {
    std::vector<std::string> lines;
    const std::string indent(NAME_COLUMN + 2, ' ');
    for (const PreflightCheck& check : report.checks) {
        std::string head = check.name;
        head.resize(std::max(NAME_COLUMN, head.size() + 1), ' ');
        head += _(check_verdict_name(check.result.verdict));
        std::istringstream message(check.result.message);
        std::string line;
        if (std::getline(message, line))
            head += ": " + line;
        lines.push_back(head);
        while (std::getline(message, line))
            lines.push_back(line.empty() ? std::string() : indent + line);
    }
    lines.emplace_back();
    lines.push_back(what_a_run_would_do(report));
    return lines;
}
