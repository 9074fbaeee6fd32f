// Moving a file to a name only when nothing is there yet, as one step.
#pragma once

#include <filesystem>
#include <string>

namespace tavro {

// Renames `from` to `to` unless an entry already exists at `to`. Returns 0, or
// the errno of the failure (EEXIST when the name is taken).
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, with each name looked up in a folder held open as a descriptor
// (`fromDir`, `toDir`), so a folder renamed or replaced by a link after it was
// opened cannot redirect the move. The names are single entries, not paths.
int renameNoReplaceAt(int fromDir, const std::string& fromName, int toDir, const std::string& toName);

}  // namespace tavro
