// build/tavro run as a child process with its own arguments, environment and
// working folder, standard output and standard error read apart.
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

// How a run of the client ended.
struct ClientResult {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

class ClientProcess {
 public:
  // Starts the client with `args` (without the program's name) and the whole environment `env`.
  ClientProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::filesystem::path& workingDir);
  // Kills the client if it still runs and reaps it.
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  void signal(int number) const;
  // Standard output so far.
  std::string out();
  // Waits for the end and everything written; status -1 when it still runs at the deadline.
  ClientResult finish(std::chrono::milliseconds deadline = std::chrono::seconds(60));

 private:
  void read(int fd, std::string& into);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::mutex mutex_;
  std::string out_;
  std::string err_;
  std::thread outReader_;
  std::thread errReader_;
};

}  // namespace tavro::test
