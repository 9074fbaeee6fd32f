/*
 * Runs the client as a child process and gathers its two output streams while it runs. The
 * constructor forks and execs, then starts one thread per pipe; both threads append to strings
 * that share one mutex with out() and finish(). finish() reaps the child first and joins the
 * readers second, so its result holds everything written. The destructor keeps the same order,
 * after a kill when no status was obtained.
 */
#include "client/client_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/spawn.h"
#include "support/child_program.h"

namespace tavro::test {

ClientProcess::ClientProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                             const std::filesystem::path& workingDir) {
  // Everything the child needs is prepared before fork: only async-signal-safe
  // calls happen between fork and exec.
  const std::string program = TAVRO_CLIENT_EXE;
  const ExecArguments exec(program, args, env);
  const std::string dir = workingDir.string();

  int outPipe[2];
  int errPipe[2];
  if (!openPipe(outPipe)) throw std::runtime_error("pipe failed");
  if (!openPipe(errPipe)) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), exec.argv(), exec.envp());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent's write ends must be closed by now: a reader sees end of file only when no write
  // end is left open.
  outReader_ = std::thread([this, fd = outPipe[0]] { read(fd, out_); });
  errReader_ = std::thread([this, fd = errPipe[0]] { read(fd, err_); });
}

ClientProcess::~ClientProcess() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void ClientProcess::read(int fd, std::string& into) {
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count <= 0) break;
    // The lock is taken after the blocking read, so out() can copy the text while the client is
    // silent.
    std::lock_guard guard(mutex_);
    into.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(fd);
}

void ClientProcess::signal(int number) const { ::kill(pid_, number); }

std::string ClientProcess::out() {
  std::lock_guard guard(mutex_);
  return out_;
}

ClientResult ClientProcess::finish(std::chrono::milliseconds deadline) {
  if (!status_) status_ = waitForChild(pid_, deadline);
  // status_ stays empty after a missed deadline, so a later finish() waits again and the
  // destructor still kills.
  if (!status_) return {};
  // The pipes close once the client has exited; the readers then end.
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
  std::lock_guard guard(mutex_);
  return {*status_, out_, err_};
}

}  // namespace tavro::test
