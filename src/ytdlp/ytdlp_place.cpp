#include "ytdlp/ytdlp_place.h"

#include "base/naming.h"
#include "base/parts_folder.h"
#include "jobs/acquire_error.h"

namespace tavro {

namespace fs = std::filesystem;

YtdlpPlace::YtdlpPlace(const Job& job) {
  fs::path parts;
  try {
    parts = ensurePartsFolder(job.outDir);
  } catch (const PartsFolderError& e) {
    throw AcquireError(e.what());
  }
  try {
    // A new folder, never one a helper made before: a name already there moves
    // on to the next number.
    path_ = makeUniqueDir(parts, "yt-dlp " + job.id);
  } catch (const fs::filesystem_error&) {
    throw AcquireError("Can't write to " + parts.parent_path().string() + ".");
  }
}

YtdlpPlace::~YtdlpPlace() {
  // Nobody else can write in the private work folder, so everything here is
  // what yt-dlp left: pieces of a failed or cancelled run, or nothing.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::optional<fs::path> YtdlpPlace::finished(const std::optional<std::string>& reported) const {
  if (!reported || reported->empty()) return std::nullopt;
  const fs::path given(*reported);
  const fs::path here = path_ / given.filename();
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(here, error))) return std::nullopt;
  // yt-dlp names the file through its working folder as the system resolves
  // it, which may differ in spelling from path_ (a linked /tmp, say).
  const fs::path absolute = given.is_absolute() ? given : path_ / given;
  if (!fs::equivalent(absolute, here, error) || error) return std::nullopt;
  return here;
}

}  // namespace tavro
