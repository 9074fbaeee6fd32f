// Turning a finished download into the job's list of files.
#pragma once

#include <filesystem>

#include "jobs/job.h"

namespace tavro {

// A plain file becomes the job's only file; a zip is unpacked beside itself and
// the media inside become the job's files.
void finishFiles(const JobPtr& job, const std::filesystem::path& file);

}  // namespace tavro
