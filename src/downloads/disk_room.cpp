/*
 * Compares byte counts with a volume's free space, in leavesRoom after setting a reserve aside, in
 * noRoomFor against all of it. A volume that cannot be asked or reports no size counts as having
 * room.
 */
#include "downloads/disk_room.h"

#include <algorithm>

#include "base/byte_size.h"

namespace tavro {

namespace {

constexpr std::uint64_t MOST_KEPT = 1ull << 30;
constexpr std::uint64_t KEPT_SHARE = 10;  // a tenth of the volume

}  // namespace

// A 5 GiB volume keeps 512 MiB; from 10 GiB up the cap of 1 GiB applies.
std::uint64_t keptFree(std::uint64_t size) { return std::min(MOST_KEPT, size / KEPT_SHARE); }

bool leavesRoom(const VolumeSpace& space, std::uint64_t bytes) {
  // A share that reports no size reports no meaningful free space either.
  if (space.size == 0) return true;
  const std::uint64_t keep = keptFree(space.size);
  // The first test guards the unsigned subtraction, which would wrap to a huge number when less
  // than the reserve is free.
  return space.free >= keep && space.free - keep >= bytes;
}

bool leavesRoom(int folder, std::uint64_t bytes) {
  const auto space = volumeSpace(folder);
  return !space || leavesRoom(*space, bytes);
}

std::optional<std::string> noRoomFor(int fd, std::uint64_t needed, const std::string& name,
                                     const std::string& folder) {
  const auto space = volumeSpace(fd);
  if (!space || space->size == 0 || needed <= space->free) return std::nullopt;
  return "There isn't room for " + name + " (" + decimalSize(static_cast<std::int64_t>(needed)) + ") in " + folder +
         ": " + decimalSize(static_cast<std::int64_t>(space->free)) + " free.";
}

}  // namespace tavro
