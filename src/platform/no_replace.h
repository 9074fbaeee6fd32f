// Moving a file to a name only when nothing is there yet, as one step.
#pragma once

#include <filesystem>

namespace tavro {

// Renames `from` to `to` unless an entry already exists at `to`. Returns 0, or
// the errno of the failure (EEXIST when the name is taken).
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tavro
