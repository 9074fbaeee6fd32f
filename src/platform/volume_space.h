// How large a volume is and how much of it may still be written.
#pragma once

#include <cstdint>
#include <optional>

namespace tavro {

// A volume's size and the bytes an unprivileged writer may still use, both in
// bytes. A size of 0 is a volume that does not tell (some network shares).
struct VolumeSpace {
  std::uint64_t size = 0;
  std::uint64_t free = 0;
};

// The space of the volume that holds the open file or folder `fd`; none when
// the system cannot say.
std::optional<VolumeSpace> volumeSpace(int fd);

}  // namespace tavro
