#include "media/child_process.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace tavro {

namespace {

// Whether waitid reported the end of the child: it exited, or a signal ended it.
bool ended(const siginfo_t& info) {
  return info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
}

}  // namespace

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
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ended(info)) break;
    // macOS also reports a child that was stopped or continued, WEXITED
    // notwithstanding; it has not ended. The report can come back at once while
    // the child stays stopped, hence the pause before asking again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
