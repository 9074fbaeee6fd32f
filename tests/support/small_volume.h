// A small file system of its own, for tests that fill a disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace tavro::test {

// A tmpfs mounted through the system's mount program; unmounted when dropped.
// Only where a test may mount one (Linux as root): elsewhere mount() gives
// nothing and the test skips.
class SmallVolume {
 public:
  // Mounts a volume of `bytes` on the new folder `at`.
  static std::unique_ptr<SmallVolume> mount(const std::filesystem::path& at, std::uint64_t bytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  const std::filesystem::path& path() const { return root_; }

 private:
  explicit SmallVolume(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

}  // namespace tavro::test
