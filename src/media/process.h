// Starting the external programs and reading their output line by line.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"

namespace tavro {

struct RunResult {
  int code = 0;     // exit status, or the signal number when killed by one
  std::string out;  // kept standard-output lines, each ending in "\n"
  std::string err;  // kept standard-error lines, each ending in "\n"
  bool timedOut = false;  // stopped at its time limit (see runWithin)
};

// Receives one complete line (carriage returns trimmed at both ends). May be
// called from both stream readers at the same time.
using LineHandler = std::function<void(const std::string& line)>;

// TOOLS joined with `name`.
std::filesystem::path tool(std::string_view name);
// True when tool(name) exists and is executable; checked afresh each call.
bool hasTool(std::string_view name);

// Runs `program` with `args` (no shell) and blocks until it has exited and its
// output has drained (at most 5 s after the exit). With a job, the child is
// stored in job->process while it runs so a cancel can stop it. Throws
// AcquireError "Couldn't start <file name>: <system text>" when it cannot start.
RunResult run(const JobPtr& job, const std::filesystem::path& program,
              const std::vector<std::string>& args, bool keepAll = false,
              const LineHandler& onLine = {});

// run() with `workingDir` as the child's working folder (keepAll false): a
// program given relative paths then reads and writes only there. Fails as run()
// does, also when the folder cannot be entered.
RunResult runIn(const std::filesystem::path& workingDir, const JobPtr& job, const std::filesystem::path& program,
                const std::vector<std::string>& args, const LineHandler& onLine = {});

// run() (keepAll false) with the open files `passed` handed to the child,
// which reaches passed[i] as passedDescriptorPath(i) ("/dev/fd/3", ...): a
// file the helper opened, not a name someone could change meanwhile.
RunResult runPassing(const JobPtr& job, const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::vector<int>& passed, const LineHandler& onLine = {});

// How long run() waits for the output to drain after the child has exited.
inline constexpr std::chrono::milliseconds DRAIN_GRACE{5000};

// run() with no job and no line handler for a child that must end within
// `limit`: past it the child is stopped as a cancel stops it (SIGTERM to its
// process group), and the result holds what it wrote until then.
RunResult runWithin(std::chrono::milliseconds limit, const std::filesystem::path& program,
                    const std::vector<std::string>& args, bool keepAll = false);

// run() with another drain grace (tests use a short one).
RunResult runWithGrace(const JobPtr& job, const std::filesystem::path& program,
                       const std::vector<std::string>& args, bool keepAll, const LineHandler& onLine,
                       std::chrono::milliseconds drainGrace);

}  // namespace tavro
