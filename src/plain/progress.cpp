// Progress as lines: the scale's value at its start and at each tenth, the
// status and the spinner as one line when they start and one when they end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "common/interrupt.h"
#include "exec/command.h"
#include "exec/text.h"
#include "plain/lines.h"
#include "plain/plain.h"

namespace plain {

namespace {

using Clock = std::chrono::steady_clock;

// The scale between prepStart and prepStop; main thread only.
struct Scale {
    bool shown = false;
    std::string title;
    long long full = 1;
    long long lastTenth = 0;
    Clock::time_point lastLine{};
};
Scale scale;

// How often the scale may add a line, however fast its value moves.
constexpr auto SCALE_LINE_GAP = std::chrono::seconds(1);
// How often the spinner looks whether its command has ended.
constexpr useconds_t SPINNER_POLL_US = 50000;

void scaleLine(long long amount) {
    put_text(strfmt("%s: %lld%%", scale.title.c_str(), amount * 100 / scale.full).c_str());
    std::fflush(stdout);
    scale.lastLine = Clock::now();
}

void doneLine() {
    put_text(_("Done\n"));
    std::fflush(stdout);
}

// A record that is no null pointer: the runner shows its scale only while
// the progress display has one.
char progressRecord;

}  // namespace

void prepStart(long long fullValue, const char* title) {
    scale.shown = true;
    scale.title = title ? title : "";
    scale.full = std::max(fullValue, 1LL);
    scale.lastTenth = 0;
    scaleLine(0);
}

void prepUpdate(long long amount) {
    if (!scale.shown)
        return;
    amount = std::clamp(amount, 0LL, scale.full);
    const long long tenth = amount * 10 / scale.full;
    if (tenth <= scale.lastTenth || Clock::now() - scale.lastLine < SCALE_LINE_GAP)
        return;
    scale.lastTenth = tenth;
    scaleLine(amount);
}

void prepStop() {
    scale.shown = false;
}

void* winSimpleProgress(const char*) {
    return &progressRecord;
}

void winSimpleProgressStop(void*) {}

void winStatus(int, int, const char*, const char* text) {
    put_text(text);
    std::fflush(stdout);
}

void winStatusStop() {
    doneLine();
}

void* progress_func(void* arg) {
    auto* shared = static_cast<progress_func_arg*>(arg);
    put_text(shared->message);
    std::fflush(stdout);
    while (shared->is_running && !interrupt_pending())
        usleep(SPINNER_POLL_US);
    // An interrupted run says nothing more: its way out ends it.
    if (!interrupt_pending())
        doneLine();
    return nullptr;
}

}  // namespace plain
