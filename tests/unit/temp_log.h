// A scratch directory with the installation log inside it, for tests that
// read back what the code under test logged.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/state.h"

// A whole file's bytes; "" when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// log_path points at dir/install.log for the length of a test; the
// directory goes with everything in it afterwards.
struct TempLog : ::testing::Test {
    std::filesystem::path dir;
    std::string logFile;

    void SetUp() override {
        char tmpl[] = "/tmp/kel-log.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        logFile = (dir / "install.log").string();
        log_path = logFile.data();
    }
    void TearDown() override {
        log_path = nullptr;
        std::filesystem::remove_all(dir);
    }
};
