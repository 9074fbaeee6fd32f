// The number of descriptors the process may hold open.
#pragma once

namespace tavro {

// Raises the soft limit on open descriptors to the hard limit, or to the most
// the system grants below it (macOS: kern.maxfilesperproc): every open
// connection holds one, and the default soft limit can be as low as 256.
void raiseFileLimit();

}  // namespace tavro
