#include "media/child_process.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace tavro {

ChildProcess::~ChildProcess() {
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::cancel() noexcept {
  std::lock_guard guard(mutex_);
  // The group keeps the child's id while the child is unreaped, so the signal
  // also reaches the helpers it started (ffmpeg under yt-dlp).
  if (!exited_) ::kill(-pid_, SIGTERM);
}

int ChildProcess::wait() {
  // Wait without reaping first: until the mark below, the pid (and with it the
  // process group id) cannot be handed to another process, so a concurrent
  // cancel can never signal a stranger.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard guard(mutex_);
    exited_ = true;
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return status;
}

}  // namespace tavro
