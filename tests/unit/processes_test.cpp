// Other processes as /proc shows them: the start time that tells a process
// from a later one with the same id, also when its name holds parentheses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "exec/processes.h"

namespace {

// Clock ticks since boot, now.
unsigned long long uptimeTicks() {
    double seconds = 0;
    std::ifstream("/proc/uptime") >> seconds;
    return static_cast<unsigned long long>(seconds * static_cast<double>(sysconf(_SC_CLK_TCK)));
}

TEST(Processes, AliveOnlyAsTheVeryProcessThatStarted) {
    for (const char* name : {"plain", "a) S 1 2 (b", "))"}) {
        SCOPED_TRACE(name);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_NAME, name);
            (void)!write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        // Field 22 whatever the name: after our own start, not after now.
        const unsigned long long start = process_start_time(child);
        EXPECT_GE(start, process_start_time(getpid()));
        EXPECT_LE(start, uptimeTicks() + 1);
        EXPECT_TRUE(process_alive(child, start));
        EXPECT_FALSE(process_alive(child, start + 1)) << "the same id with another start is another process";
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_FALSE(process_alive(child, start));
        EXPECT_EQ(process_start_time(child), 0u);
    }
    EXPECT_FALSE(process_alive(0, 0));
}

}  // namespace
