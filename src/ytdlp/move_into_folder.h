// Moving a finished file between two folders held open as descriptors, so a
// folder renamed or replaced by a link meanwhile cannot redirect it.
#pragma once

#include <string>

namespace tavro {

// Moves the entry `fromName` of `fromDir` to the first free name of "name.ext",
// "name 2.ext", ... in `toDir`, never replacing an entry there. Across volumes
// it creates that name exclusively (a link there is never followed), copies,
// flushes the copy to disk and then removes the original; a failed copy removes
// what it created. Returns the name taken. Throws
// std::filesystem::filesystem_error with the errno of a failure.
std::string moveIntoFolder(int fromDir, const std::string& fromName, int toDir, const std::string& name,
                           const std::string& ext);

}  // namespace tavro
