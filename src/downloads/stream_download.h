// Streaming one file over HTTP(S) into the job's output folder.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/output_folder.h"
#include "downloads/host_connections.h"
#include "jobs/job.h"

namespace tavro {

// How long a transfer may receive nothing before it fails.
inline constexpr std::chrono::milliseconds DOWNLOAD_IDLE_TIMEOUT{60000};

// How long the first request of a download may wait for any answer.
inline constexpr std::chrono::milliseconds DOWNLOAD_ANSWER_WAIT{60000};

// A connection that brings less than 1 KiB a second over this long has broken.
inline constexpr std::chrono::milliseconds DOWNLOAD_SLOW_WINDOW{30000};

// The pauses before the retries after a break: five retries in all.
inline constexpr std::array<std::chrono::milliseconds, 5> DOWNLOAD_RETRY_PAUSES = {
    std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(8),
    std::chrono::seconds(16)};

struct DownloadOptions {
  // Extra request headers; an entry replaces a header of the same name.
  std::map<std::string, std::string> headers;
  std::chrono::milliseconds idle = DOWNLOAD_IDLE_TIMEOUT;
  std::vector<std::chrono::milliseconds> retryPauses{DOWNLOAD_RETRY_PAUSES.begin(), DOWNLOAD_RETRY_PAUSES.end()};
  std::chrono::milliseconds answerWait = DOWNLOAD_ANSWER_WAIT;
  std::chrono::milliseconds slowWindow = DOWNLOAD_SLOW_WINDOW;
  // What the process knows of servers' connections; none: the download learns alone.
  HostConnections* hosts = nullptr;
};

// Downloads `url` through a part file in ".tavro-parts" and returns the final
// path. `htmlMeans` is the message to fail with when the server sends a web page.
// A part file an earlier download of the same `url` into the same folder left
// unfinished is continued when the server still has the same file; one this
// download leaves unfinished gets a record beside it for the next.
std::filesystem::path download(const JobPtr& job, const std::string& url,
                               const std::string& htmlMeans,
                               const std::map<std::string, std::string>& headers = {});

// download() with other options (tests use short timeouts, windows and pauses).
std::filesystem::path downloadWith(const JobPtr& job, const std::string& url, const std::string& htmlMeans,
                                   const DownloadOptions& options);

// download() into `folder`, held open for the rest of the job, with `options`:
// the file is reached through the folder's descriptors and comes back with
// the identity it had when it took its name.
PlacedFile downloadInto(OutputFolder& folder, const JobPtr& job, const std::string& url, const std::string& htmlMeans,
                        const DownloadOptions& options = {});

}  // namespace tavro
