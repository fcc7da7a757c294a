/*
 * Makes a copy of the built bundle that a test may spoil, and gives the checks that none of its
 * tools ran, plus screen helpers for wrapped text. The Bundle constructor copies kBundle whole
 * into its temporary folder and puts a copy of installer-cli in a sibling folder outside it.
 * toolRecords and expectNoToolRan read the simulated host's state and log. words turns a screen
 * into single-spaced words, so waitForWords can match dialog text however it wraps.
 */
#include "bundle_copy.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

Bundle::Bundle() {
    fs::copy(kBundle, root, fs::copy_options::recursive);
    fs::create_directory(outside);
    fs::copy_file(root + "/installer-cli", outside + "/installer-cli");
}

std::vector<std::string> toolRecords(const SimHost& host) {
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code overload means a missing tools folder yields an empty list instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(host.state() + "/tools", ec))
        found.push_back(entry.path().filename().string());
    return found;
}

void expectNoToolRan(const SimHost& host) {
    EXPECT_EQ(toolRecords(host), std::vector<std::string>{});
    const std::string log = host.log();
    EXPECT_EQ(log.find("execCmd: ./"), std::string::npos) << log;
    EXPECT_EQ(log.find("exec_with_progress:"), std::string::npos) << log;
}

std::string words(const std::string& screen) {
    std::string out;
    bool blank = true;
    // Each run of blanks becomes one space, and leading blanks give none because blank starts
    // true: "  Next\n  >" gives "Next >". A trailing run can still leave one space.
    for (unsigned char c : screen) {
        // Frame characters (UTF-8 line drawing) count as blanks.
        const bool space = std::isspace(c) || c >= 0x80;
        if (space) {
            if (!blank)
                out += ' ';
            blank = true;
        } else {
            out += static_cast<char>(c);
            blank = false;
        }
    }
    return out;
}

bool waitForWords(Tmux& t, const std::string& text) {
    const std::string want = words(text);
    // The wanted text goes through words too, so both sides are compared in the same one-line
    // form.
    return pollUntil([&] { return words(t.screen()).find(want) != std::string::npos; });
}
