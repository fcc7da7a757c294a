// The kernel's console printk level: lowered while a person answers the
// dialogs, so that kernel messages do not write into them, and put back at
// every end of the run.
#pragma once

// printk levels saved before the dialogs; element 0 non-zero: restore them.
extern int console_levels[4];

// Where the four printk levels are read and written (a stand-in in tests).
inline constexpr const char* PRINTK_PATH = "/proc/sys/kernel/printk";

void setup_console_level();
void restore_console_level();
