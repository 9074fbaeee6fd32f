// The number of descriptors the process may hold open.
#pragma once

#include <cstddef>

namespace tavro {

// Raises the soft limit on open descriptors to the hard limit, or to the most
// the system grants below it (macOS: kern.maxfilesperproc): every open
// connection holds one, and the default soft limit can be as low as 256.
// Returns the soft limit in effect afterwards (the most a size_t holds when
// there is none, 256 when the system cannot say).
std::size_t raiseFileLimit();

}  // namespace tavro
