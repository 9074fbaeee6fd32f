// Threads for work that may block for long: previews, updates, revealing files,
// the start-up report and the yt-dlp maintenance. Kept apart from the threads
// that read requests so a slow task can never hold up an answer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro {

class BackgroundTasks {
 public:
  BackgroundTasks() = default;
  // Runs what is still queued, then waits for every task to end.
  ~BackgroundTasks();
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  // Starts `task` at once: on an idle thread when there is one, otherwise on a
  // new thread, so tasks never wait behind each other. A task that throws is
  // ended quietly. False when no thread could be made for it: the task was
  // dropped without running, and the caller answers for it.
  [[nodiscard]] bool submit(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tavro
