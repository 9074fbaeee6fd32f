/*
 * Starts the helper with its stdout and stderr joined in one pipe and collects what it writes. A
 * reader thread cuts the stream into lines and stores them under a mutex, and the waiting methods
 * search that list each time a line arrives. The exit status is fetched once and kept, and the
 * destructor ends the child before it joins the reader.
 */
#include "support/helper_process.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/spawn.h"
#include "support/sockets.h"
#include "support/wait_for.h"

namespace tavro::test {

HelperProcess::HelperProcess(const HelperOptions& options) {
  // Everything the child needs is prepared before fork: only async-signal-safe
  // calls happen between fork and exec.
  const std::string program = options.program.string();
  const std::string argv0 = options.argv0.empty() ? program : options.argv0;
  std::vector<std::string> envText;
  for (const auto& [name, value] : options.env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken only after envText is complete, since a growing vector would move the
  // strings they point into.
  for (auto& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string argvText = argv0;
  char* argv[] = {argvText.data(), nullptr};
  const std::string dir = options.workingDir.string();

  int pipeEnds[2];
  if (!openPipe(pipeEnds)) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    // Exit codes 126 here and 127 after a failed execve reach the test through waitForExit, like a
    // status of the program itself.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    if (options.fileLimit) {
      struct rlimit limit {*options.fileLimit, *options.fileLimit};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.fileSizeLimit) {
      struct rlimit limit {*options.fileSizeLimit, *options.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.user) {
      const auto id = static_cast<gid_t>(*options.user);
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(*options.user) != 0) ::_exit(125);
    }
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  // The parent's write end must be closed by now, or the reader would never see the end of the
  // output. The thread gets its own copy of the descriptor and closes it.
  reader_ = std::thread([this, fd = pipeEnds[0]] { readOutput(fd); });
}

HelperProcess::~HelperProcess() {
  // A child already reaped gets no signal, because its pid may belong to another process by now.
  if (!waitForExit(std::chrono::milliseconds(0))) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Joined after the child is gone, as the reader returns only once the pipe has ended.
  if (reader_.joinable()) reader_.join();
}

void HelperProcess::readOutput(int fd) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(count));
    std::size_t end;
    // A read may end mid-line or hold several lines: "ab\ncd" followed by "ef\n" gives "ab" and
    // "cdef". Text after the last newline is not stored.
    while ((end = pending.find('\n')) != std::string::npos) {
      {
        std::lock_guard guard(mutex_);
        lines_.push_back(pending.substr(0, end));
      }
      changed_.notify_all();
      pending.erase(0, end + 1);
    }
  }
  ::close(fd);
}

std::optional<std::string> HelperProcess::waitForLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // The list is searched before the first wait, so a line that came earlier is found too. `match`
  // runs with the mutex held and must not call lines().
  changed_.wait_for(lock, deadline, [&] {
    for (const auto& line : lines_) {
      if (match(line)) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<std::string> HelperProcess::waitForMessage(const std::string& message,
                                                         std::chrono::milliseconds deadline) {
  return waitForLine(
      [&](const std::string& line) {
        // The first "] " ends the stamp, so in "[time] [x] done" the message is "[x] done".
        const std::size_t close = line.find("] ");
        return close != std::string::npos && line.substr(close + 2) == message;
      },
      deadline);
}

std::vector<std::string> HelperProcess::lines() {
  std::lock_guard guard(mutex_);
  return lines_;
}

std::optional<int> HelperProcess::waitForExit(std::chrono::milliseconds deadline) {
  // A reaped child cannot be waited for again, so later calls answer from the stored status.
  if (status_) return status_;
  waitFor(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      deadline);
  return status_;
}

int freePort() {
  const int fd = openSocket(AF_INET);
  // The zeroed port asks the system to pick one, and getsockname reads back its choice.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace tavro::test
