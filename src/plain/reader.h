// The person's answers: one line typed at the terminal at a time. The wait
// watches the interrupt wake-up beside the terminal, so an exit signal ends
// the run at the prompt; end of input, a failed read or a hang-up is never an
// answer: the terminal counts as lost and the run ends.
#pragma once

#include <string>

namespace plain {

// Writes prompt and a blank, then returns the line typed, without its line
// end (cut to 4095 bytes). Without echo (a password) the terminal's settings
// are put back once the line is read, or by restore_terminal on the way out.
std::string ask_line(const std::string& prompt, bool echo = true);

// Keeps the terminal's settings as plain mode finds them.
void remember_terminal();
// Puts back the settings remember_terminal kept (echo included, should a
// prompt without echo be cut short); nothing when it kept none.
void restore_terminal();

}  // namespace plain
