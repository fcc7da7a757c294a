// Progress in the plain face: the spinner is one line when its command
// starts and one when it ends, the scale a line when it starts and none
// within the same tenth, the status a line and "Done".
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "exec/command.h"
#include "plain/plain.h"
#include "runner_fixture.h"

namespace {

using PlainProgress = RunnerLog;

std::string printed(const std::function<void()>& run) {
    ::testing::internal::CaptureStdout();
    run();
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(PlainProgress, SpinnerSaysWhenItsCommandStartsAndWhenItEnds) {
    const struct {
        const char* name;
        std::string command;
        const char* message;
        std::string out;
    } cases[] = {
        {"quick command", "echo out", "Working", "Working\nDone\n"},
        {"slower command", "sleep 0.3; echo out", "Installing packages", "Installing packages\nDone\n"},
        {"escape in the message", "echo out", "\x1b[2Jx", "?[2Jx\nDone\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* mess = nullptr;
        int rc = -1;
        EXPECT_EQ(printed([&] { rc = execCmd3(c.command.c_str(), &mess, plain::progress_func, c.message); }), c.out);
        EXPECT_EQ(rc, 0);
        EXPECT_STREQ(mess, "out\n");
        std::free(mess);
    }
}

TEST_F(PlainProgress, ScaleAndStatusLines) {
    const struct {
        const char* name;
        std::function<void()> run;
        std::string out;
    } cases[] = {
        {"a scale starts with a line", [] { plain::prepStart(100, "installing"); }, "installing: 0%\n"},
        {"no line within the first tenth", [] { plain::prepUpdate(9); }, ""},
        {"none for a value below the scale", [] { plain::prepUpdate(-5); }, ""},
        {"none once the scale has stopped",
         [] {
             plain::prepStop();
             plain::prepUpdate(90);
         },
         ""},
        {"status", [] { plain::winStatus(50, 5, nullptr, "Removing the old product"); }, "Removing the old product\n"},
        {"status ends", [] { plain::winStatusStop(); }, "Done\n"},
        // The record lets the runner's scale through; the window shows nothing.
        {"progress window",
         [] {
             void* record = plain::winSimpleProgress("Please wait");
             EXPECT_NE(record, nullptr);
             plain::winSimpleProgressStop(record);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printed(c.run), c.out);
    }
}

}  // namespace
