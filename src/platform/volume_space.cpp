#include "platform/volume_space.h"

#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#else
#include <sys/statvfs.h>
#endif

namespace tavro {

std::optional<VolumeSpace> volumeSpace(int fd) {
#if defined(__APPLE__)
  // statvfs there counts blocks in 32 bits, which a volume of a few terabytes
  // overflows; statfs counts them in 64.
  struct statfs volume {};
  if (::fstatfs(fd, &volume) != 0) return std::nullopt;
  const std::uint64_t unit = volume.f_bsize;
#else
  struct statvfs volume {};
  if (::fstatvfs(fd, &volume) != 0) return std::nullopt;
  const std::uint64_t unit = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
#endif
  return VolumeSpace{.size = static_cast<std::uint64_t>(volume.f_blocks) * unit,
                     .free = static_cast<std::uint64_t>(volume.f_bavail) * unit};
}

}  // namespace tavro
