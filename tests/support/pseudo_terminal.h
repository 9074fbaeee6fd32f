// A program run on a pseudo-terminal of its own, as in a terminal window:
// isatty() holds for its standard output, and everything it writes (cursor
// movements included) is read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavro::test {

class TerminalProcess {
 public:
  // Starts `program` with `args` (without its name) and the whole environment
  // `env` in `workingDir`, on a terminal `columns` wide.
  TerminalProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::filesystem::path& workingDir,
                  unsigned short columns);
  // Kills the program if it still runs and reaps it.
  ~TerminalProcess();
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  // What the terminal has shown so far.
  std::string output();
  // The exit status once the program has ended and its output is read; none at the deadline.
  std::optional<int> waitForExit(std::chrono::milliseconds deadline = std::chrono::seconds(60));

 private:
  void readTerminal();

  pid_t pid_ = -1;
  int terminal_ = -1;
  std::optional<int> status_;
  std::mutex mutex_;
  std::string output_;
  std::thread reader_;
};

}  // namespace tavro::test
