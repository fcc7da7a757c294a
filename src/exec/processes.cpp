/*
 * Reads /proc to tell whether a given process still runs and to find one of its children. procFile
 * loads a whole /proc file as text, and readStat picks the state and the start time out of the
 * stat file. A missing process yields empty text, so its Stat stays zero.
 */
#include "exec/processes.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string procFile(pid_t pid, const char* name) {
    // A file that cannot be opened produces an empty string.
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Stat {
    char state = '\0';
    unsigned long long start = 0;
};

// The program's name comes in parentheses and may hold blanks and
// parentheses itself: the fields are counted from the last ')'.
Stat readStat(pid_t pid) {
    Stat st;
    if (pid <= 0)
        return st;
    const std::string text = procFile(pid, "stat");
    // For "1234 (a) b) S 1 …", parsing resumes after the last ')', at "S".
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return st;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 3 is the state; field 22 the start time.
    for (int n = 3; n <= 22 && fields >> field; ++n) {
        if (n == 3)
            st.state = field[0];
        else if (n == 22)
            st.start = std::strtoull(field.c_str(), nullptr, 10);
    }
    return st;
}

}  // namespace

unsigned long long process_start_time(pid_t pid) {
    return readStat(pid).start;
}

bool process_alive(pid_t pid, unsigned long long start) {
    const Stat st = readStat(pid);
    // A start of 0 never matches, so a process whose start time could not be read is never alive;
    // 'Z' and 'X' mark processes that have ended.
    return start != 0 && st.start == start && st.state != 'Z' && st.state != 'X';
}

pid_t process_child(pid_t pid) {
    if (pid <= 0)
        return 0;
    const std::string path = std::to_string(pid);
    std::istringstream children(procFile(pid, ("task/" + path + "/children").c_str()));
    long child = 0;
    // Only the first child id listed is read; an empty list gives 0.
    return children >> child ? static_cast<pid_t>(child) : 0;
}
