// Where a yt-dlp download writes before its file takes a name in the output
// folder. yt-dlp runs inside this place with relative paths only, so nothing in
// the output folder's own path ("$HOME", "%", "~") is ever read as a variable,
// and its "has already been downloaded" can only ever see the job's own files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "jobs/job.h"

namespace tavro {

// A folder of the job's own, made empty inside the output folder's work folder
// and removed with whatever is left in it when this goes out of scope.
class YtdlpPlace {
 public:
  // Throws AcquireError when the work folder or the place cannot be made.
  explicit YtdlpPlace(const Job& job);
  ~YtdlpPlace();
  YtdlpPlace(const YtdlpPlace&) = delete;
  YtdlpPlace& operator=(const YtdlpPlace&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The file yt-dlp reported as finished, when it is a plain file directly
  // inside this place; nothing for a path elsewhere or for no file at all.
  std::optional<std::filesystem::path> finished(const std::optional<std::string>& reported) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tavro
