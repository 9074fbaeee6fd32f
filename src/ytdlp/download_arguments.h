// The yt-dlp command line of a download job.
#pragma once

#include <string>
#include <vector>

#include "jobs/job.h"

namespace tavro {

// Everything after the program path: the working folder as the only place to
// write, format choice for the job's mode and height, its in/out range, the
// tagged progress lines, the tools to use and, last, the link after "--". Run
// it with the job's own place as the working folder.
std::vector<std::string> downloadArguments(const Job& job, const std::string& url);

}  // namespace tavro
