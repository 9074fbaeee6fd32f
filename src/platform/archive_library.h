// Where the archive-reading library lives on this system.
#pragma once

#include <string>
#include <vector>

namespace tavro {

// The names to load the archive-reading library by, in the order to try: the
// first that loads with every function the helper uses is the one used.
std::vector<std::string> archiveLibraryNames();

}  // namespace tavro
