// The dialog interface: one table of operations that each face implements,
// and the face, chosen once at start. The driver asks only this interface and
// never knows which face answers: the full screen, the plain line mode, or
// nobody (an unattended run).
#pragma once

#include <string>

#include "common/dialog_types.h"

namespace ui {

// What --ui asks for: the full screen where the terminal can draw it and plain
// lines elsewhere, always the full screen, or always plain lines.
enum class Mode { Auto, Full, Plain };

// "auto", "full" or "plain" into *mode; false (and *mode unchanged) otherwise.
bool parse_mode(const char* text, Mode* mode);

// Unattended: the full screen's operations without a screen; each prints its
// text or takes its go-on answer. It is the face until one is chosen.
enum class Face { Unattended, Full, Plain };

// Chooses the face of the run: unattended for an unattended run; otherwise
// standard input and output must be a terminal, and mode decides between the
// full screen and plain lines. Returns why no person can answer here
// (translated, with what to do instead), or "" once a face is chosen.
std::string choose_face(Mode mode);

// Makes face answer every later operation, and show the scale of the
// progress-reporting runner.
void use_face(Face face);

// The chosen face on: the console level lowered (unless keepConsoleLevel), the
// terminal watched, the screen drawn. Nothing for an unattended run.
void enter(bool keepConsoleLevel = false);
// The face off and the console level back, as far as the terminal allows.
// Only right before the process ends.
void leave();

// Questions answer 1 to go on and 0 when cancelled; a cancel asks for
// confirmation when def_btn is 1 (the go-on answer is the default).
int scrChoise(const char* title, const char* text, int def_btn, int print_in_newt);
int scrChoiseRetry(const char* title, const char* text, int def_btn);
// 2: Next, 1: Skip, 0: Cancel.
int scrChoiseNextSkipCancel(const char* title, const char* text, int def_btn);
// The chosen entry's id, or -1 when cancelled; def indexes the default entry.
int scrSelectAction(const char* title, const char* text, list_s* types, int def);
// The licence (or terms) from filename: 1 accepted, 0 declined.
int scrAgreement(const char* title, int def_butt, const char* filename, AGRT_MODE mode);
// The closing text; 1 when Reboot was chosen.
int scrFinished(const char* title, const char* finaltext, int show_reboot, int reboot_is_default);
void show_message2(const char* mess, const char* button, const char* title);
// Shows a fatal error's message, and note (when given) as a second paragraph
// under it; the way out logs it and ends the run.
void show_error(const char* message, const char* note = nullptr);

// The record of the installation's progress display (progress_data.data): the
// runner shows its scale only while there is one.
void* winSimpleProgress(const char* title);
void winSimpleProgressStop(void* data);
// A status text while something runs, until winStatusStop.
void winStatus(int width, int height, const char* title, const char* text);
void winStatusStop();
// The spinner's thread body for execCmd3 (arg: its progress_func_arg).
void* progress_func(void* arg);

// Proxy credentials: 0 with ret filled, -1 when cancelled.
int getProxyUserPassInput(const char* title, auth_pair* ret);
// 1: go on without the download, 0: enter the credentials again.
int WrongProxyCredentialsMessage();

}  // namespace ui
