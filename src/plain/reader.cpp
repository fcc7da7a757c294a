#include "plain/reader.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/interrupt.h"
#include "exec/text.h"
#include "plain/lines.h"

namespace plain {

namespace {

// The settings plain mode found, and those a prompt without echo changed.
termios atStart{};
bool remembered = false;
termios beforeQuiet{};
bool echoOff = false;
// What was read past a line end: a terminal out of line mode hands keys over
// as they come, a later answer among them.
std::string typedAhead;

void echoOffUntilRead() {
    if (tcgetattr(STDIN_FILENO, &beforeQuiet) != 0)
        return;
    termios quiet = beforeQuiet;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    // The line end still shows, so the next text starts on a line of its own.
    quiet.c_lflag |= ECHONL;
    echoOff = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
}

// Returns once standard input holds something to read. An exit signal or a
// lost terminal (a hang-up, or an end of input waiting) ends the run here.
void waitForInput() {
    for (;;) {
        interrupt_safe_point();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        const int ready = poll(fds, interrupt_fd() >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR)
            terminal_lost("reading the terminal failed");
        else if (ready > 0 && !terminal_events_lost(fds[0].revents) && (fds[0].revents & POLLIN))
            return;
        // Lines need no redrawing: a wake-up that is no interrupt is let go.
        if (ready > 0 && fds[1].revents != 0)
            drain_wakeups();
    }
}

std::string readLine() {
    std::string line;
    for (;;) {
        const std::size_t nl = typedAhead.find('\n');
        const std::size_t take = nl == std::string::npos ? typedAhead.size() : nl;
        if (line.size() < TEXT_BUF - 1)
            line.append(typedAhead, 0, std::min(take, TEXT_BUF - 1 - line.size()));
        typedAhead.erase(0, nl == std::string::npos ? take : nl + 1);
        if (nl != std::string::npos)
            break;
        waitForInput();
        char block[512];
        const ssize_t n = read(STDIN_FILENO, block, sizeof block);
        if (n > 0)
            typedAhead.append(block, static_cast<std::size_t>(n));
        else if (n == 0)
            terminal_lost("end of input");
        else if (errno != EINTR && errno != EAGAIN)
            terminal_lost("reading the terminal failed");
        // An answer counts only when nothing ended the run meanwhile.
        if (interrupt_pending())
            interrupt_leave();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

std::string ask_line(const std::string& prompt, bool echo) {
    // Echo goes off before the prompt shows: nothing typed after it is seen.
    if (!echo)
        echoOffUntilRead();
    // A prompt wider than the terminal is broken like any text; the answer is
    // typed after its last line.
    const std::vector<std::string> lines = wrap_text(prompt, wrap_width() - 1);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        put_line(lines[i]);
    std::fputs(lines.empty() ? "" : lines.back().c_str(), stdout);
    std::fputc(' ', stdout);
    std::fflush(stdout);
    std::string line = readLine();
    if (echoOff) {
        echoOff = false;
        tcsetattr(STDIN_FILENO, TCSANOW, &beforeQuiet);
    }
    return line;
}

void remember_terminal() {
    remembered = tcgetattr(STDIN_FILENO, &atStart) == 0;
}

void restore_terminal() {
    // As the full screen does on its way out, also on a terminal that has
    // hung up meanwhile (then the call fails and changes nothing).
    if (remembered)
        tcsetattr(STDIN_FILENO, TCSANOW, &atStart);
}

}  // namespace plain
