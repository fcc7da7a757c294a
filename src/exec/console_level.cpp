#include "exec/console_level.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "exec/log.h"
#include "exec/text.h"

int console_levels[4] = {0, 0, 0, 0};

namespace {

// This C library has no sysctl(); the same four values live in procfs.
bool read_printk(int levels[4]) {
    FILE* f = std::fopen(PRINTK_PATH, "r");
    if (!f)
        return false;
    const int n = std::fscanf(f, "%d %d %d %d", &levels[0], &levels[1], &levels[2], &levels[3]);
    std::fclose(f);
    return n == 4;
}

void write_printk(const int levels[4]) {
    char text[64];
    std::size_t n = 0;
    for (int i = 0; i < 4; ++i) {
        n += format_decimal(text + n, levels[i]);
        text[n++] = i < 3 ? '\t' : '\n';
    }
    const int fd = open(PRINTK_PATH, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return;
    if (write(fd, text, n) < 0) {
        // Nothing to do: a level that cannot be written stays as it is.
    }
    close(fd);
}

}  // namespace

void setup_console_level() {
    if (!read_printk(console_levels)) {
        for (int& level : console_levels)
            level = 0;
        write_log("Failed to setup console printk level.\n");
        return;
    }
    const int saved = console_levels[0];
    console_levels[0] = console_levels[2] > 3 ? console_levels[2] : 3;
    write_printk(console_levels);
    console_levels[0] = saved;
}

void restore_console_level() {
    if (console_levels[0] == 0)
        return;
    write_printk(console_levels);
}
