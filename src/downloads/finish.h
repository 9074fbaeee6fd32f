// Turning a finished download into the job's list of files.
#pragma once

#include <filesystem>

#include "base/output_folder.h"
#include "jobs/job.h"

namespace tavro {

// A plain file becomes the job's only file; a zip is unpacked beside itself and
// the media inside become the job's files. `file` is a file this job placed in
// `folder`; the archive and what it unpacks into are reached through descriptors.
// Returns the job's file as placed: `file` itself, or the one media file an
// archive held (named by its path below `folder`); `file` when there are several.
PlacedFile finishFiles(const JobPtr& job, OutputFolder& folder, const PlacedFile& file);

// The same for `file` as its folder holds it now.
void finishFiles(const JobPtr& job, const std::filesystem::path& file);

}  // namespace tavro
