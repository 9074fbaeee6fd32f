// Reading the tagged lines a yt-dlp download prints into the job's progress.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "jobs/job.h"

namespace tavro {

// The state of one download run. The runner feeds it lines from both output
// streams at once; each line is handled whole before the next one starts.
class DownloadLines {
 public:
  explicit DownloadLines(Job& job) : job_(job) {}
  DownloadLines(const DownloadLines&) = delete;
  DownloadLines& operator=(const DownloadLines&) = delete;

  // "FT <title>", "FF <path>" and "FP <status> <bytes> <total> <estimate>"; any
  // other line is ignored.
  void handle(const std::string& line);
  // The finished file as yt-dlp last reported it; read once the run has returned.
  std::optional<std::string> finalPath() const;

 private:
  void progress(const std::string& line);

  Job& job_;
  mutable std::mutex mutex_;
  std::optional<std::string> finalPath_;
  double previousBytes_ = 0;
  int streamIndex_ = 0;
};

}  // namespace tavro
