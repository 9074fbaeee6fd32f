// How much processor time a running process has used (Linux: /proc; macOS:
// proc_pid_rusage).
#pragma once

#include <sys/types.h>

#include <chrono>

namespace tavro::test {

// User plus system time of process `pid` so far, all its threads together.
std::chrono::milliseconds cpuTimeOf(pid_t pid);

}  // namespace tavro::test
