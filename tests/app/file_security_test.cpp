// The token file is readable by its owner alone at every moment of its life.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

#include "app/token.h"
#include "support/folder_watch.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Records the mode of every file that appears in a folder, as soon as the
// kernel reports it, while the test writes there.
class ModeWatcher {
 public:
  explicit ModeWatcher(const fs::path& dir)
      : watch_(dir, [this, dir](const std::string& name) {
          struct stat info {};
          // A temporary file may already have been renamed away; only what is seen counts.
          if (::lstat((dir / name).c_str(), &info) != 0) return;
          std::lock_guard guard(mutex_);
          seen_.emplace_back(name, info.st_mode & 07777);
        }) {}

  const test::FolderWatch& watch() const { return watch_; }
  std::vector<std::pair<std::string, mode_t>> seen() {
    std::lock_guard guard(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, mode_t>> seen_;
  test::FolderWatch watch_;  // last: its thread stops before the list goes
};

TEST(TokenFile, IsOwnerOnlyFromItsCreationWhateverTheUmask) {
  test::Sandbox sandbox;
  const fs::path file = sandbox / "token";
  const mode_t savedMask = ::umask(0);
  {
    ModeWatcher watcher(sandbox.path());
    if (!watcher.watch().watching()) {
      ::umask(savedMask);
      GTEST_SKIP() << watcher.watch().whyNot();
    }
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
