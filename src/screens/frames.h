// The licence agreement and finish screens.
#pragma once

#include "common/dialog_types.h"
#include "common/state.h"

// Returns 0 only when the decline button ends the dialog, and 1 otherwise, including Escape and
// plain mode.
int scrAgreement(const char* title, int def_butt, const char* filename, AGRT_MODE mode);
// Returns 1 only when Reboot ends it; plain mode prints the text and returns 0.
int scrFinished(const char* title, const char* finaltext, int show_reboot, int reboot_is_default);
int show_remove_finish_screen(int* checkbox_select, int show_reboot, int reboot_is_default);
// Writes the check box's final state, 1 or 0, through checkbox_select.
int scrFinishedWithCheckBox(const char* title, const char* final_text, const char* checkbox_text,
                            int* checkbox_select, int show_reboot, int reboot_is_default);
