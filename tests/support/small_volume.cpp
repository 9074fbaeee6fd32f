#include "support/small_volume.h"

#if !defined(__APPLE__)
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

namespace tavro::test {

std::unique_ptr<SmallVolume> SmallVolume::make(const std::filesystem::path& at, std::size_t bytes) {
  auto volume = std::make_unique<SmallVolume>(at, bytes);
  if (!volume->mounted()) return nullptr;
  return volume;
}

#if defined(__APPLE__)

// A RAM disk here takes hdiutil, newfs and diskutil as an administrator; tests
// that need a full volume are skipped instead.
SmallVolume::SmallVolume(const std::filesystem::path& at, std::size_t)
    : at_(at), whyNot_("no small in-memory volume can be mounted without administrator rights on macOS") {}

SmallVolume::~SmallVolume() = default;

#else

SmallVolume::SmallVolume(const std::filesystem::path& at, std::size_t bytes) : at_(at) {
  std::filesystem::create_directories(at);
  const std::string options = "size=" + std::to_string(bytes);
  mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) whyNot_ = std::string("cannot mount a small volume here: ") + std::strerror(errno);
}

SmallVolume::~SmallVolume() {
  // Detached, so a descriptor a failed test left open cannot keep it mounted.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

#endif

}  // namespace tavro::test
