// The token file is readable by its owner alone at every moment of its life.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/token.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Records the mode of every file that appears in a folder, as soon as the
// kernel reports it, while the test writes there.
class ModeWatcher {
 public:
  explicit ModeWatcher(const fs::path& dir) : dir_(dir) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE);
    thread_ = std::thread([this] { watch(); });
  }
  ~ModeWatcher() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  ModeWatcher(const ModeWatcher&) = delete;
  ModeWatcher& operator=(const ModeWatcher&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::vector<std::pair<std::string, mode_t>> seen() {
    std::lock_guard guard(mutex_);
    return seen_;
  }

 private:
  void watch() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 20) <= 0) continue;
      const ssize_t count = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        struct stat info {};
        // A temporary file may already have been renamed away; only what is seen counts.
        if (::lstat((dir_ / event->name).c_str(), &info) != 0) continue;
        std::lock_guard guard(mutex_);
        seen_.emplace_back(event->name, info.st_mode & 07777);
      }
    }
  }

  fs::path dir_;
  int fd_ = -1;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, mode_t>> seen_;
};

TEST(TokenFile, IsOwnerOnlyFromItsCreationWhateverTheUmask) {
  test::Sandbox sandbox;
  const fs::path file = sandbox / "token";
  const mode_t savedMask = ::umask(0);
  {
    ModeWatcher watcher(sandbox.path());
    ASSERT_TRUE(watcher.ok());
    for (int round = 0; round < 20; ++round) {
      fs::remove(file);
      const std::string token = loadOrCreateToken(file);
      EXPECT_EQ(test::readFile(file), token);
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    // The last round ends with the token renamed into place and kept.
    EXPECT_TRUE(test::waitFor([&] {
      const auto seen = watcher.seen();
      return !seen.empty() && seen.back().first == "token";
    }, std::chrono::seconds(2)));
    const auto seen = watcher.seen();
    EXPECT_FALSE(seen.empty());
    for (const auto& [name, mode] : seen) EXPECT_EQ(mode, 0600u) << name;
  }
  ::umask(savedMask);
  // Only the token itself is left: every temporary file was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tavro
