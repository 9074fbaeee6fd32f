#include "support/pseudo_terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#ifdef __APPLE__
#include <util.h>  // forkpty on macOS
#else
#include <pty.h>  // forkpty on Linux (in libc since glibc 2.34)
#endif

#include <cerrno>
#include <stdexcept>

#include "support/child_program.h"

namespace tavro::test {

TerminalProcess::TerminalProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env,
                                 const std::filesystem::path& workingDir, unsigned short columns) {
  // Everything the child needs is prepared before fork.
  const std::string path = program.string();
  const ExecArguments exec(path, args, env);
  const std::string dir = workingDir.string();

  struct winsize size {};
  size.ws_col = columns;
  size.ws_row = 24;
  pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(path.c_str(), exec.argv(), exec.envp());
    ::_exit(127);
  }
  reader_ = std::thread([this] { readTerminal(); });
}

TerminalProcess::~TerminalProcess() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();
  ::close(terminal_);
}

void TerminalProcess::readTerminal() {
  char chunk[4096];
  for (;;) {
    // Once the program has ended and every writer of the terminal is gone,
    // Linux answers the read with EIO and macOS with end-of-file.
    const ssize_t count = ::read(terminal_, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::lock_guard guard(mutex_);
    output_.append(chunk, static_cast<std::size_t>(count));
  }
}

std::string TerminalProcess::output() {
  std::lock_guard guard(mutex_);
  return output_;
}

std::optional<int> TerminalProcess::waitForExit(std::chrono::milliseconds deadline) {
  if (!status_) status_ = waitForChild(pid_, deadline);
  if (status_ && reader_.joinable()) reader_.join();
  return status_;
}

}  // namespace tavro::test
