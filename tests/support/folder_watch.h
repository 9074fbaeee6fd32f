// Hearing about every entry of a folder the moment the kernel reports it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace tavro::test {

// Calls `onEntry` with the name of each entry of `folder` that is created,
// moved in, changed in its attributes or closed after writing, on a thread of
// its own, from construction until the watch is dropped. The name may already
// be gone when `onEntry` looks at it. Not every system offers such a watch:
// check watching() and skip with whyNot() otherwise.
class FolderWatch {
 public:
  FolderWatch(const std::filesystem::path& folder, std::function<void(const std::string& name)> onEntry);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool watching() const { return static_cast<bool>(fd_); }
  const std::string& whyNot() const { return whyNot_; }

 private:
  void run();

  std::function<void(const std::string&)> onEntry_;
  UniqueFd fd_;
  std::string whyNot_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace tavro::test
