// Unpacking a downloaded zip archive into a new folder beside it.
#pragma once

#include <filesystem>

#include "jobs/job.h"

namespace tavro {

// Unpacks `archive` into a new folder beside it named after it (numbered when
// the name is taken) and returns the folder. Only regular files and folders are
// written, each as a new entry below that folder: a name the archive repeats
// takes the next number, and no link on disk is ever followed. Throws
// AcquireError "Couldn't unzip NAME." when the archive cannot be read, holds an
// absolute name, a ".." or a link (found before anything is written), or when
// the job is cancelled or a write fails; and a sentence of its own when the
// volume would come close to full (what was written stays).
std::filesystem::path unzipBeside(const JobPtr& job, const std::filesystem::path& archive);

}  // namespace tavro
