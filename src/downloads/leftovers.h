// Files a download leaves in the work folder only when the helper stopped in
// the middle of writing or claiming a resume record.
#pragma once

#include <chrono>

namespace tavro {

// How old such a file is before nothing can still be using it.
inline constexpr std::chrono::hours LEFTOVER_AGE{24};

// Removes the ".claimed" and ".resume.new" files in the work folder open as
// `parts` last modified more than LEFTOVER_AGE ago: only regular files of this
// user, never through a link. Nothing happens for -1 (a work folder that is
// missing, a link or another user's).
void removeOldLeftovers(int parts);

}  // namespace tavro
