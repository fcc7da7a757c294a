// A copy of the built bundle that a test spoils, and what shows that nothing
// of it ran: the tests of who may change the bundle and of its signed list.
#pragma once

#include <string>
#include <vector>

#include "harness.h"
#include "simhost.h"
#include "tmux.h"

// A copy of the built bundle in a fresh root-owned folder under /tmp, and a
// copy of its installation tool outside it.
struct Bundle {
    TempDir dir;
    std::string root = dir.path + "/bundle";
    std::string outside = dir.path + "/outside";
    Bundle();
    std::string program() const { return root + "/installer/install"; }
};

// Records the stand-in tools left on the host: one file per tool that ran.
std::vector<std::string> toolRecords(const SimHost& host);

// No tool of the bundle left a record, and the log shows no command.
void expectNoToolRan(const SimHost& host);

// Not about sudo: whatever the calling shell had, root alone is trusted.
inline const std::vector<std::string> kNoSudo = {"SUDO_UID="};

// The screen as one line of words: a dialog's text wraps where it fits.
std::string words(const std::string& screen);

// Polls until the screen holds text, however it is wrapped.
bool waitForWords(Tmux& t, const std::string& text);
