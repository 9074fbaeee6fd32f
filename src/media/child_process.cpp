#include "media/child_process.h"

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

namespace tavro {

namespace {

// The children started and not yet reaped, so a stopping helper can end them
// all, including those no job holds (previews, updates). Never destroyed: a
// job's thread may still reap a child while the process exits.
struct RunningChildren {
  std::mutex mutex;  // guards children; taken before any child's own lock
  std::set<ChildProcess*> children;
  std::atomic<bool> stopping = false;
};

RunningChildren& running() {
  static auto* const instance = new RunningChildren;
  return *instance;
}

void forget(ChildProcess* child) {
  const std::lock_guard hold(running().mutex);
  running().children.erase(child);
}

// Whether waitid reported the end of the child: it exited, or a signal ended it.
bool ended(const siginfo_t& info) {
  return info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid) : pid_(pid) {
  const std::lock_guard hold(running().mutex);
  running().children.insert(this);
  // Started while the helper stops: it must not outlive it.
  if (running().stopping) ::kill(-pid_, SIGKILL);
}

ChildProcess::~ChildProcess() {
  forget(this);
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::cancel() noexcept { signalGroup(SIGTERM); }

void ChildProcess::signalGroup(int signal) noexcept {
  std::lock_guard guard(mutex_);
  // The group keeps the child's id while the child is unreaped, so the signal
  // also reaches the helpers it started (ffmpeg under yt-dlp).
  if (!exited_) ::kill(-pid_, signal);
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
    // What the child started may live on in its group; a stopping helper ends
    // it while the child's id still names that group.
    if (running().stopping) ::kill(-pid_, SIGKILL);
    exited_ = true;
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  forget(this);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return status;
}

void stopChildren() {
  const std::lock_guard hold(running().mutex);
  running().stopping = true;
  for (ChildProcess* child : running().children) child->signalGroup(SIGTERM);
}

void killChildren() {
  const std::lock_guard hold(running().mutex);
  for (ChildProcess* child : running().children) child->signalGroup(SIGKILL);
}

}  // namespace tavro
