// A started child process: the job's handle to stop it, and the wait for its end.
#pragma once

#include <sys/types.h>

#include <mutex>

#include "jobs/job.h"

namespace tavro {

class ChildProcess final : public Cancellable {
 public:
  // `pid` leads a process group of its own (see spawnChild). The child counts
  // among the running children (stopChildren) until it is reaped.
  explicit ChildProcess(pid_t pid);
  // A child never waited for (an error path) is killed and reaped here.
  ~ChildProcess() override;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends SIGTERM to the child's process group unless the child has exited.
  void cancel() noexcept override;
  // Sends `signal` to the child's process group unless the child has exited.
  void signalGroup(int signal) noexcept;

  // Blocks until the child exits, reaps it and returns its exit status, or the
  // number of the signal that ended it.
  int wait();

 private:
  const pid_t pid_;
  // Guards exited_: once it is set the pid may be reaped and reused, so no
  // signal may go to it any more.
  std::mutex mutex_;
  bool exited_ = false;
  bool reaped_ = false;
};

// For a helper that is stopping: sends SIGTERM to the process group of every
// running child. From then on a child that ends takes what is left of its group
// with it (SIGKILL, while the child's id still names the group), and a child
// that starts is killed at once.
void stopChildren();

// Sends SIGKILL to the process group of every child that has not ended yet.
void killChildren();

}  // namespace tavro
