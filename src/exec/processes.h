// Other processes, as /proc shows them: whether one still runs, and which.
#pragma once

#include <sys/types.h>

// When pid started, in clock ticks after boot (field 22 of /proc/PID/stat),
// or 0 when there is no such process. A process id can be used again by a
// later process; the pair of id and start time cannot.
unsigned long long process_start_time(pid_t pid);

// Whether pid is the process that started at start, and has not ended (a
// zombie has).
bool process_alive(pid_t pid, unsigned long long start);

// A child of pid, the program a shell runs for instance, or 0 when it has none.
pid_t process_child(pid_t pid);

