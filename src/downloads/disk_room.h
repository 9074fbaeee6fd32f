// How much may still be written to a volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/volume_space.h"

namespace tavro {

// The free space kept on a volume of `size` bytes: 10 % of it, at most 1 GiB;
// none on a volume that reports no size.
std::uint64_t keptFree(std::uint64_t size);

// True when `bytes` more can be written to a volume with `space` and it still
// keeps keptFree of its size free.
bool leavesRoom(const VolumeSpace& space, std::uint64_t bytes);

// As above for the volume that holds the open folder `folder`; true as well
// when the volume cannot be asked.
bool leavesRoom(int folder, std::uint64_t bytes);

// Why a download cannot start: the `needed` bytes `name` still has to write
// exceed the free space of the volume that holds the open file or folder `fd`.
// "There isn't room for NAME (2.3 GB) in FOLDER: 1.1 GB free." Nothing when
// they fit, or when the volume cannot be asked or reports no size.
std::optional<std::string> noRoomFor(int fd, std::uint64_t needed, const std::string& name,
                                     const std::string& folder);

}  // namespace tavro
