// The built helper executable run as a child process, its output read line by
// line through a pipe as it is written.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavro::test {

struct HelperOptions {
  std::filesystem::path program = TAVRO_HELPER_EXE;
  // The name it is started under; the program path when empty.
  std::string argv0;
  // The child's whole environment.
  std::map<std::string, std::string> env;
  // Where it starts; the test's own folder when empty.
  std::filesystem::path workingDir;
  // Soft and hard limit on open descriptors in the child, when set.
  std::optional<rlim_t> fileLimit;
  // Soft and hard limit on the size of a file the child writes, when set.
  std::optional<rlim_t> fileSizeLimit;
};

class HelperProcess {
 public:
  explicit HelperProcess(const HelperOptions& options);
  // Kills the child if it still runs and reaps it.
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // The first output line (time stamp included) for which `match` holds.
  std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                         std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // The first line whose message (after "[time] ") is exactly `message`.
  std::optional<std::string> waitForMessage(const std::string& message,
                                            std::chrono::milliseconds deadline = std::chrono::seconds(10));
  std::vector<std::string> lines();
  pid_t pid() const { return pid_; }
  // The exit status once the child has ended; none when it still runs at the deadline.
  std::optional<int> waitForExit(std::chrono::milliseconds deadline = std::chrono::seconds(10));

 private:
  void readOutput(int fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// A loopback port that was free a moment ago.
int freePort();

}  // namespace tavro::test
