/*
 * Reads and sets RLIMIT_NPROC for this process and counts what a user already has against it. The
 * count comes from proc_listpids on macOS and from a walk through /proc on Linux.
 */
#include "support/task_limit.h"

#if defined(__APPLE__)
#include <libproc.h>

#include <vector>
#else
#include <cstdlib>
#include <filesystem>
#include <fstream>
#endif

namespace tavro::test {

#if defined(__APPLE__)

// The same name as on Linux; here it counts processes only.
constexpr auto TASKS = RLIMIT_NPROC;

std::string whyThreadsCannotRunOut() {
  return "macOS counts a user's processes against the limit, not their threads: filling it takes every "
         "process the user may start";
}

rlim_t tasksOf(uid_t user) {
  // Without a buffer the call returns the number of bytes needed; with one, the number filled in.
  const int bytes = ::proc_listpids(PROC_RUID_ONLY, user, nullptr, 0);
  if (bytes <= 0) return 0;
  // Room for some that start between the two calls.
  std::vector<pid_t> pids(static_cast<std::size_t>(bytes) / sizeof(pid_t) + 64);
  const int filled = ::proc_listpids(PROC_RUID_ONLY, user, pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  rlim_t count = 0;
  // Looks only at the part that was filled and skips zero entries.
  for (int i = 0; i < filled / static_cast<int>(sizeof(pid_t)); ++i)
    if (pids[static_cast<std::size_t>(i)] > 0) ++count;
  return count;
}

#else

// Every thread of every process of the user counts.
constexpr auto TASKS = RLIMIT_NPROC;

std::string whyThreadsCannotRunOut() { return ""; }

rlim_t tasksOf(uid_t user) {
  namespace fs = std::filesystem;
  rlim_t count = 0;
  std::error_code ignored;
  for (const auto& process : fs::directory_iterator("/proc", ignored)) {
    // An entry of /proc that is no process has no task folder; the error then gives an empty range
    // instead of a throw.
    for (const auto& task : fs::directory_iterator(process.path() / "task", ignored)) {
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Uid:")) continue;
        // The first number after "Uid:" is the real user id; strtoul skips the tab before it and
        // stops at the one behind it.
        if (std::strtoul(line.c_str() + 4, nullptr, 10) == user) ++count;
        break;
      }
    }
  }
  return count;
}

#endif

rlimit taskLimit() {
  rlimit limit{};
  ::getrlimit(TASKS, &limit);
  return limit;
}

bool setTaskLimit(const rlimit& limit) { return ::setrlimit(TASKS, &limit) == 0; }

}  // namespace tavro::test
