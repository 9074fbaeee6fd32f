#include "downloads/finish.h"

#include <algorithm>

#include "base/config.h"
#include "downloads/mark_downloaded.h"
#include "downloads/unzip.h"
#include "jobs/acquire_error.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

std::string lowerExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Whether `name` is a macOS metadata file ("._clip.mov"), which volumes without
// extended attributes (exFAT, SMB shares) get beside each file that has some.
bool isMetadataFile(const fs::path& name) { return name.filename().string().starts_with("._"); }

// The media files under `folder`, sorted by path. Links are never followed or
// kept: an archive may hold one that points anywhere on the disk.
std::vector<std::string> mediaFilesIn(const fs::path& folder) {
  std::vector<std::string> kept;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    if (!isMediaExt(lowerExtension(path)) || path.string().find("__MACOSX") != std::string::npos ||
        isMetadataFile(path))
      continue;
    kept.push_back(path.string());
  }
  std::sort(kept.begin(), kept.end());  // byte order of UTF-8 is code point order
  return kept;
}

}  // namespace

void finishFiles(const JobPtr& job, const fs::path& file) {
  markDownloaded(file);
  if (lowerExtension(file) != "zip") {
    locked([&] { job->files = {file.string()}; });
    return;
  }
  set(*job, {.stage = "Unzipping"});
  const fs::path dest = unzipBeside(job, file);

  auto kept = mediaFilesIn(dest);
  if (kept.empty())
    throw AcquireError("The download had no video, audio or image files in it. It's in " + dest.string() + ".");
  locked([&] { job->files = std::move(kept); });
}

}  // namespace tavro
