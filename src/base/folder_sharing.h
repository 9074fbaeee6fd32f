// Whether another local user could change what a folder's path leads to, or
// what is in the folder: a post-production team's shared project folder, say.
#pragma once

#include <filesystem>

namespace tavro {

// True when `folder`, or any folder its path passes through from "/" (links
// followed as the system follows them, each folder they pass through counted),
// can be changed by another user: writable by its group or by others without
// the sticky bit, or owned by a user other than this one and root. True also
// when the walk cannot tell, for a part that is missing or cannot be opened.
bool othersCanChange(const std::filesystem::path& folder);

}  // namespace tavro
