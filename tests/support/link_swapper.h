// Another local user at work in a shared output folder: every regular file
// created there is replaced at once by a symbolic link to a file of the
// attacker's choosing, as soon as the system reports it (inotify on Linux). Not
// every system reports each new entry: check watching() and skip with whyNot()
// otherwise.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace tavro::test {

class LinkSwapper {
 public:
  // Starts watching `folder` (which exists); new files become links to `target`.
  LinkSwapper(std::filesystem::path folder, std::filesystem::path target);
  // Stops watching and joins the watcher.
  ~LinkSwapper();
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

  // How many files were swapped so far.
  int swapped() const { return swapped_; }
  bool watching() const { return whyNot_.empty(); }
  const std::string& whyNot() const { return whyNot_; }

 private:
  void watch();

  const std::filesystem::path folder_;
  const std::filesystem::path target_;
  std::string whyNot_;
  UniqueFd events_;
  UniqueFd stopRead_, stopWrite_;
  std::atomic<int> swapped_{0};
  std::thread watcher_;
};

}  // namespace tavro::test
