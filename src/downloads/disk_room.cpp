#include "downloads/disk_room.h"

#include <algorithm>

namespace tavro {

namespace {

constexpr std::uint64_t MOST_KEPT = 1ull << 30;
constexpr std::uint64_t KEPT_SHARE = 10;  // a tenth of the volume

}  // namespace

std::uint64_t keptFree(std::uint64_t size) { return std::min(MOST_KEPT, size / KEPT_SHARE); }

bool leavesRoom(const VolumeSpace& space, std::uint64_t bytes) {
  // A share that reports no size reports no meaningful free space either.
  if (space.size == 0) return true;
  const std::uint64_t keep = keptFree(space.size);
  return space.free >= keep && space.free - keep >= bytes;
}

bool leavesRoom(int folder, std::uint64_t bytes) {
  const auto space = volumeSpace(folder);
  return !space || leavesRoom(*space, bytes);
}

}  // namespace tavro
