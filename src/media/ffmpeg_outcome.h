// Reading what an ffmpeg run left behind.
#pragma once

#include <filesystem>
#include <string>

#include "jobs/job.h"

namespace tavro {

// The last non-empty line of `err`, or "ffmpeg error" when there is none.
std::string lastErrorLine(const std::string& err);

// True when ffmpeg wrote `output`: it exists and is not the empty file claimed
// for it before the run.
bool wroteOutput(const std::filesystem::path& output);

}  // namespace tavro
