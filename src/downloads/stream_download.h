// Streaming one file over HTTP(S) into the job's output folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "jobs/job.h"

namespace tavro {

// Downloads `url` through a part file in ".tavro-parts" and returns the final
// path. `htmlMeans` is the message to fail with when the server sends a web page.
std::filesystem::path download(const JobPtr& job, const std::string& url,
                               const std::string& htmlMeans,
                               const std::map<std::string, std::string>& headers = {});

}  // namespace tavro
