// Files a download leaves in the work folder only when the helper stopped in
// the middle of writing or claiming a resume record.
#pragma once

#include <chrono>
#include <filesystem>

namespace tavro {

// How old such a file is before nothing can still be using it.
inline constexpr std::chrono::hours LEFTOVER_AGE{24};

// Removes the ".claimed" and ".resume.new" files in `folder`'s ".tavro-parts"
// last modified more than LEFTOVER_AGE ago: only regular files of this user,
// reached through the work folder's descriptor, never through a link. Best
// effort: a work folder that is missing, a link or another user's is left alone.
void removeOldLeftovers(const std::filesystem::path& folder);

}  // namespace tavro
