// Named gates where a fixture server's handlers wait until the test lets them go,
// to hold a download or a preview in flight for as long as a test needs it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace tavro::test {

class Gates {
 public:
  // Blocks until `name` is open (or all are). Gives up after `deadline`, so a
  // failed test can never leave a server thread waiting for good.
  void pass(const std::string& name, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    ++waiting_[name];
    changed_.wait_for(lock, deadline, [&] { return all_ || open_.contains(name); });
    --waiting_[name];
  }
  void open(const std::string& name) {
    {
      std::lock_guard guard(mutex_);
      open_.insert(name);
    }
    changed_.notify_all();
  }
  // Called before the server stops, so its handlers can end.
  void openAll() {
    {
      std::lock_guard guard(mutex_);
      all_ = true;
    }
    changed_.notify_all();
  }
  // How many handlers wait at `name` now.
  int waiting(const std::string& name) {
    std::lock_guard guard(mutex_);
    return waiting_[name];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> open_;
  std::map<std::string, int> waiting_;
  bool all_ = false;
};

}  // namespace tavro::test
