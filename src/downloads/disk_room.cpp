#include "downloads/disk_room.h"

#include <sys/statvfs.h>

#include <algorithm>

namespace tavro {

namespace {

constexpr std::uint64_t MIN_FREE = 1ull << 30;
constexpr std::uint64_t FREE_PERCENT = 5;

}  // namespace

bool leavesRoom(int folder, std::uint64_t bytes) {
  struct statvfs volume {};
  if (::fstatvfs(folder, &volume) != 0) return true;
  const std::uint64_t unit = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
  const std::uint64_t free = static_cast<std::uint64_t>(volume.f_bavail) * unit;
  const std::uint64_t size = static_cast<std::uint64_t>(volume.f_blocks) * unit;
  const std::uint64_t keep = std::max(MIN_FREE, size / 100 * FREE_PERCENT);
  return free >= keep && free - keep >= bytes;
}

}  // namespace tavro
