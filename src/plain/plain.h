// The plain face: every dialog as plain lines written top to bottom and one
// line read as the answer. No cursor movement, no box drawing, no colour: a
// screen reader reads it in order and a transcript reads like a dialogue.
// The operations answer as the full screen's do; see ui/dialogs.h.
#pragma once

#include "common/dialog_types.h"

namespace plain {

// Plain mode on: the console level lowered (unless keepConsoleLevel) and the
// terminal watched, so that a lost terminal ends the run.
void enter(bool keepConsoleLevel);
// The terminal's settings as plain mode found them (echo back on, should a
// password prompt be cut short), the console level back.
void leave();

int scrChoise(const char* title, const char* text, int def_btn, int print_in_newt);
int scrChoiseRetry(const char* title, const char* text, int def_btn);
int scrChoiseNextSkipCancel(const char* title, const char* text, int def_btn);
int scrSelectAction(const char* title, const char* text, list_s* types, int def);
int scrAgreement(const char* title, int def_butt, const char* filename, AGRT_MODE mode);
int scrFinished(const char* title, const char* finaltext, int show_reboot, int reboot_is_default);
void show_message2(const char* mess, const char* button, const char* title);
void show_error(const char* message, const char* note);

// A line when the scale starts, then one at each tenth of it, at most one a
// second.
void prepStart(long long fullValue, const char* title);
void prepUpdate(long long amount);
void prepStop();
// Nothing to show: the record only lets the runner's scale lines through.
void* winSimpleProgress(const char* title);
void winSimpleProgressStop(void* data);
void winStatus(int width, int height, const char* title, const char* text);
void winStatusStop();
// A line when the command starts and one when it ends; no animation.
void* progress_func(void* arg);

int getProxyUserPassInput(const char* title, auth_pair* ret);
int WrongProxyCredentialsMessage();

}  // namespace plain
