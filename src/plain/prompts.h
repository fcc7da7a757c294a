// The prompts of the plain face: numbered choices read as a number, a line
// that only waits for Enter, and the cancel confirmation.
#pragma once

#include <string>
#include <vector>

namespace plain {

// A button label as a choice: without the blanks that pad it on a screen.
std::string label(const char* text);

// The choices numbered from 1 in the order given, then one prompt until an
// answer comes: a number picks its choice, an empty line picks def (the
// choice Enter picks on the full screen), anything else brings a short hint
// and the prompt again. Returns the index of the choice.
int choose(const std::vector<std::string>& choices, int def);

// Waits for a line (any line) after prompt.
void wait_enter(const char* prompt);

// "Are you sure you want to cancel?", No by default; true for Yes.
bool confirm_cancel();

}  // namespace plain
