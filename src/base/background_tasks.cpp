#include "base/background_tasks.h"

#include <exception>

namespace tavro {

BackgroundTasks::~BackgroundTasks() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool BackgroundTasks::submit(std::function<void()> task) {
  std::lock_guard guard(mutex_);
  queue_.push_back(std::move(task));
  // Every queued task needs an idle thread of its own; grow when there are too few.
  if (queue_.size() <= idle_) {
    wake_.notify_one();
    return true;
  }
  try {
    threads_.emplace_back([this] { work(); });
  } catch (const std::exception&) {
    // The system would not give a thread (or the memory to keep one).
    queue_.pop_back();
    return false;
  }
  return true;
}

void BackgroundTasks::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Tasks answer their own failures; nothing more can be done with one here.
    }
  }
}

}  // namespace tavro
