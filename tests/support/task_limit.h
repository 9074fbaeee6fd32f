// The limit on how many tasks one user may run (RLIMIT_NPROC), and what it
// counts: every thread on Linux, only processes on macOS.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>

namespace tavro::test {

// Why a test that leaves a user no room for another thread cannot run here;
// empty where it can.
std::string whyThreadsCannotRunOut();

// What the limit counts for `user` now: their threads (Linux) or processes (macOS).
rlim_t tasksOf(uid_t user);

// This process's limit, soft and hard.
rlimit taskLimit();
// Sets this process's limit (which its children inherit); false with errno set
// when refused.
bool setTaskLimit(const rlimit& limit);

}  // namespace tavro::test
