// How much may still be written to a volume.
#pragma once

#include <cstdint>

namespace tavro {

// True when `bytes` more can be written to the volume that holds the open
// folder `folder` and it still keeps 1 GiB or 5 % of its size free, whichever
// is larger. True as well when the volume cannot be asked.
bool leavesRoom(int folder, std::uint64_t bytes);

}  // namespace tavro
