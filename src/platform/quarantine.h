// Marking a file that came from the network, as browsers mark their downloads.
#pragma once

namespace tavro {

// On macOS, gives the open file `fd` the "com.apple.quarantine" attribute, so
// the system checks it before it is first opened; nothing on Linux. A volume
// without extended attributes leaves the file unmarked, as it does for browsers.
void markQuarantined(int fd);

}  // namespace tavro
