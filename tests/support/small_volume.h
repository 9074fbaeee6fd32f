// A small file system of its own for one test, to fill up on purpose.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace tavro::test {

// Mounts an empty in-memory file system of `bytes` at `at` (created if missing)
// and unmounts it when dropped, before the sandbox that holds it goes. Mounting
// needs privileges (Linux: CAP_SYS_ADMIN, as in a root container) and is not
// offered on every system: check mounted() and skip with whyNot() otherwise.
class SmallVolume {
 public:
  SmallVolume(const std::filesystem::path& at, std::size_t bytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  // The volume at `at`, or none where none can be mounted (the test then skips).
  static std::unique_ptr<SmallVolume> make(const std::filesystem::path& at, std::size_t bytes);

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return at_; }
  const std::string& whyNot() const { return whyNot_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace tavro::test
