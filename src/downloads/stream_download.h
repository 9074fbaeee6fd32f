// Streaming one file over HTTP(S) into the job's output folder.
#pragma once

#include <chrono>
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

// How long a transfer may receive nothing before it fails.
inline constexpr std::chrono::milliseconds DOWNLOAD_IDLE_TIMEOUT{60000};

// download() with another idle timeout (tests use a short one).
std::filesystem::path downloadWithIdleTimeout(const JobPtr& job, const std::string& url,
                                              const std::string& htmlMeans,
                                              const std::map<std::string, std::string>& headers,
                                              std::chrono::milliseconds idle);

}  // namespace tavro
