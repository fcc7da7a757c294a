// A temporary installation log for runner tests, read back entry by entry.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "common/state.h"
#include "temp_log.h"

struct RunnerLog : TempLog {
    void SetUp() override {
        TempLog::SetUp();
        innewt = 0;
    }
    void TearDown() override {
        TempLog::TearDown();
        innewt = 0;
    }

    // The log's entries with their time stamps taken off; text before the
    // first stamp (there should be none) comes back as an entry of its own.
    std::vector<std::string> entries() const {
        const std::string log = slurp(logFile);
        static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}: )");
        std::vector<std::string> out;
        std::size_t from = 0;
        bool first = true;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), stamp); it != std::sregex_iterator(); ++it) {
            const std::size_t at = static_cast<std::size_t>(it->position());
            if (!first || at > 0)
                out.push_back(log.substr(from, at - from));
            from = at + static_cast<std::size_t>(it->length());
            first = false;
        }
        if (!first || from < log.size())
            out.push_back(log.substr(from));
        return out;
    }
};
