// Where the archive-reading library lives on this system.
#pragma once

#include <string>
#include <vector>

namespace tavro {

// The names to load the archive-reading library by, in the order to try.
std::vector<std::string> archiveLibraryNames();

}  // namespace tavro
