// Downloading from video sites through yt-dlp.
#pragma once

#include <string>

#include "base/output_folder.h"
#include "jobs/job.h"

namespace tavro {

// Downloads `url` with yt-dlp into `folder`, the job's output folder as it was
// opened at the job's start, converting it for the editor where its codecs
// call for it; the job's one file is the result.
void viaYtDlp(const JobPtr& job, OutputFolder& folder, const std::string& url);

// The same into the job's output folder as its path leads now.
void viaYtDlp(const JobPtr& job, const std::string& url);

}  // namespace tavro
