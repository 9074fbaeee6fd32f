// A program a test starts with fork and execve, and its end.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/wait_for.h"

namespace tavro::test {

// The argument and environment arrays execve takes, built before fork so the
// child only has to call execve.
class ExecArguments {
 public:
  // argv is `program` followed by `args`; envp is `env` as NAME=value entries.
  ExecArguments(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env)
      : argText_{program} {
    argText_.insert(argText_.end(), args.begin(), args.end());
    for (const auto& [name, value] : env) envText_.push_back(name + "=" + value);
    for (auto& arg : argText_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
    for (auto& entry : envText_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
  }
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argText_;
  std::vector<std::string> envText_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The exit status of child `pid` (128 + the signal's number when a signal
// ended it) once it has ended; none when it still runs at the deadline.
inline std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds deadline) {
  std::optional<int> ended;
  waitFor(
      [&] {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      deadline);
  return ended;
}

}  // namespace tavro::test
