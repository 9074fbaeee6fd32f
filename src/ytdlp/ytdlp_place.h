// Where a yt-dlp download writes before its file takes a name in the output
// folder. yt-dlp runs inside this place with relative paths only, so nothing in
// the output folder's own path ("$HOME", "%", "~") is ever read as a variable,
// and its "has already been downloaded" can only ever see the job's own files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/output_folder.h"
#include "base/unique_fd.h"
#include "jobs/job.h"

namespace tavro {

// A folder of the job's own, made empty and removed with whatever is left in it
// when this goes out of scope. yt-dlp opens its files by name, so the place is
// one no other user can reach: inside the output folder's work folder when
// nobody else can change the output folder or a folder above it, otherwise in
// the support folder. The finished file goes into `folder`, the output folder
// the job opened at its start, and nowhere else.
class YtdlpPlace {
 public:
  // Throws AcquireError when the work folder or the place cannot be made or
  // opened. `folder` must outlive the place.
  YtdlpPlace(const Job& job, OutputFolder& folder);
  ~YtdlpPlace();
  YtdlpPlace(const YtdlpPlace&) = delete;
  YtdlpPlace& operator=(const YtdlpPlace&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The file yt-dlp reported as finished, when it is a plain file directly
  // inside this place; nothing for a path elsewhere or for no file at all.
  std::optional<std::filesystem::path> finished(const std::optional<std::string>& reported) const;

  // Moves a file of this place into the output folder under the first free
  // name of "stem.ext", "stem 2.ext", ..., never replacing anything there, and
  // returns it with the file it was when it got its name, so whatever reads it
  // next can tell it from a file put there after. Throws
  // std::filesystem::filesystem_error.
  PlacedFile moveOut(const std::filesystem::path& file, const std::string& stem, const std::string& ext) const;

 private:
  // Makes the place `name` (numbered when taken) in the folder open as
  // `places`, whose path is `placesPath`; a failure names `shownFolder`.
  void makeIn(int places, const std::filesystem::path& placesPath, const std::string& name,
              const std::string& shownFolder);
  void makeInSupportFolder(const std::string& name);

  OutputFolder& folder_;
  std::filesystem::path path_;
  UniqueFd place_;
};

// Removes what earlier runs of the helper left in the support folder's places
// (a run stopped by a crash or a power cut never removes its own). Only for a
// helper that owns the port: no job of its own has started yet.
void removeEarlierPlaces();

}  // namespace tavro
