// Downloading from video sites through yt-dlp.
#pragma once

#include <string>

#include "jobs/job.h"

namespace tavro {

void viaYtDlp(const JobPtr& job, const std::string& url);

}  // namespace tavro
