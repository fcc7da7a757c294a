// Plain mode on and off.
#include <cstdio>

#include "common/interrupt.h"
#include "exec/console_level.h"
#include "plain/plain.h"
#include "plain/reader.h"

namespace plain {

void enter(bool keepConsoleLevel) {
    // Kernel messages on a console would break into the dialogue as they
    // would into the full screen.
    if (!keepConsoleLevel)
        setup_console_level();
    remember_terminal();
    watch_terminal(true);
}

void leave() {
    std::fflush(stdout);
    restore_terminal();
    restore_console_level();
}

}  // namespace plain
