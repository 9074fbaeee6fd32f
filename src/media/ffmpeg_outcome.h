// Reading what an ffmpeg run left behind.
#pragma once

#include <string>

#include "jobs/job.h"

namespace tavro {

// The last non-empty line of `err`, or "ffmpeg error" when there is none.
std::string lastErrorLine(const std::string& err);

// True when ffmpeg wrote the file open as `output`: it is not the empty file
// created for it before the run.
bool wroteOutput(int output);

}  // namespace tavro
