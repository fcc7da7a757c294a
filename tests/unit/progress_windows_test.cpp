// The progress windows outside full-screen mode: what each prints, what it
// returns, and which dispatch codes reach an operation at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/state.h"
#include "screens/progress.h"

namespace {

// Runs a call with standard output captured and returns what it printed.
std::string printed(const std::function<void()>& run) {
    ::testing::internal::CaptureStdout();
    run();
    return ::testing::internal::GetCapturedStdout();
}

TEST(ProgressWindowsPlain, PrintTitlesNamesAndTexts) {
    // innewt is cleared so every call below takes the path outside full-screen mode.
    innewt = 0;
    // At 2500 bytes this text is longer than winStatus's first buffer, so the case shows that the
    // whole text is still printed.
    const std::string longText(2500, 'w');
    struct {
        const char* name;
        std::function<void()> run;
        std::string out;
    } cases[] = {
        {"prepStart", [] { prepStart(100, "installing"); }, "installing\n"},
        {"prepUpdate", [] { prepUpdate(40); }, ""},
        {"prepStop", [] { prepStop(); }, ""},
        {"winSimpleProgress", [] { EXPECT_EQ(winSimpleProgress("Simple title"), nullptr); }, "Simple title\n"},
        {"winSimpleProgress without title", [] { EXPECT_EQ(winSimpleProgress(nullptr), nullptr); }, ""},
        {"winSimpleProgressStop", [] { winSimpleProgressStop(nullptr); }, ""},
        {"winStatus", [] { winStatus(50, 5, "title", "%s %s", "Checking", "/"); }, "Checking /"},
        {"winStatus longer than its first buffer", [&] { winStatus(50, 5, nullptr, "[%s]", longText.c_str()); },
         "[" + longText + "]"},
        {"winStatusStop", [] { winStatusStop(); }, "Done\n"},
        {"winProgress", [] { EXPECT_EQ(winProgress("Packages"), nullptr); }, "Packages\n"},
        {"winProgressUpdate", [] { winProgressUpdate(nullptr, 10, "pkg-name", "10 KB", "summary"); }, "pkg-name\n"},
        {"winProgressUpdatePkg", [] { winProgressUpdatePkg(nullptr, 5, 10); }, ""},
        {"winProgressStop", [] { winProgressStop(nullptr); }, ""},
        {"createScaleBar",
         [] {
             // Each handle is set to its own address, so the checks below can tell whether
             // createScaleBar wrote to it.
             newtComponent scale = reinterpret_cast<newtComponent>(&scale);
             newtComponent label = reinterpret_cast<newtComponent>(&label);
             EXPECT_EQ(createScaleBar("Overall progress", 60, &scale, &label), nullptr);
             EXPECT_EQ(scale, reinterpret_cast<newtComponent>(&scale)) << "out-arguments are left alone";
             EXPECT_EQ(label, reinterpret_cast<newtComponent>(&label));
         },
         "Overall progress\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printed(c.run), c.out);
    }
}

// Of the codes tried, only 1 and 4 are expected to print: 1 prints "Preparing to install", and 4
// prints the package name passed in. Codes 2, 3 and 5 print nothing here, and neither do 0, 6, -1
// and 1000.
TEST(ProgressWindowsPlain, ShowProgressDispatchesKnownTypesOnly) {
    innewt = 0;
    struct {
        int type;
        std::string out;
    } cases[] = {
        {1, "Preparing to install\n"}, {2, ""}, {3, ""}, {4, "next-package\n"}, {5, ""},
        {0, ""},  {6, ""},  {-1, ""}, {1000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(printed([&] { showProgress(c.type, nullptr, 3, 10, 10, "next-package", "1 KB", "text"); }), c.out);
    }
}

}  // namespace
