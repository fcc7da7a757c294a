// minisign key pairs made by minisign itself for the signature tests, and
// the scratch folders they sign files in.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh folder under /tmp (mode 0755, root's), removed with its contents.
struct TempFolder {
    std::string path;
    TempFolder() {
        char tmpl[] = "/tmp/kel-sign.XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
        chmod(path.c_str(), 0755);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs argv with its output thrown away; its exit status, or -1.
inline int runTool(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A key pair without a password, made once per test process.
struct KeyPair {
    TempFolder dir;
    std::string pub = dir.path + "/key.pub";
    std::string secret = dir.path + "/key.sec";

    KeyPair() { EXPECT_EQ(runTool({"minisign", "-G", "-W", "-p", pub, "-s", secret}), 0); }

    // The public key file's second line.
    std::string publicLine() const {
        std::istringstream in(readText(pub));
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        return line;
    }
    // The key id, from the file's comment "minisign public key <ID>".
    std::string id() const {
        std::istringstream in(readText(pub));
        std::string line;
        std::getline(in, line);
        return line.substr(line.rfind(' ') + 1);
    }
    // The signature file minisign writes for file.
    std::string sign(const std::string& file, const std::vector<std::string>& extra = {}) const {
        const std::string out = dir.path + "/made.minisig";
        std::vector<std::string> argv = {"minisign", "-S", "-s", secret, "-m", file, "-x", out};
        argv.insert(argv.end(), extra.begin(), extra.end());
        EXPECT_EQ(runTool(argv), 0);
        return readText(out);
    }
    // Whether minisign -V accepts signature for file.
    bool verifies(const std::string& file, const std::string& signature) const {
        return runTool({"minisign", "-V", "-q", "-p", pub, "-m", file, "-x", signature}) == 0;
    }
};

inline const KeyPair& testKeyPair() {
    static const KeyPair key;
    return key;
}

inline const KeyPair& otherKeyPair() {
    static const KeyPair key;
    return key;
}
