#include "downloads/finish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "base/config.h"
#include "base/unique_fd.h"
#include "downloads/unzip.h"
#include "jobs/acquire_error.h"
#include "platform/quarantine.h"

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

// Adds the media files the unpacking wrote below the open folder `folder`,
// whose path is `at` and whose place below the unpacked folder is `below`, to
// `kept`. Everything is reached through the folder's descriptor; links are
// never followed or kept (an archive may hold one that points anywhere), and
// a file someone else put there meanwhile is not the job's.
void addMediaFiles(int folder, const fs::path& at, const fs::path& below,
                   const std::map<fs::path, FileIdentity>& written, std::vector<std::string>& kept) {
  for (const std::string& name : entryNames(folder)) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const fs::path path = at / name;
    if (S_ISDIR(info.st_mode)) {
      // A folder that cannot be entered is passed over.
      const UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner) addMediaFiles(inner.get(), path, below / name, written, kept);
      continue;
    }
    if (!S_ISREG(info.st_mode) || !isMediaExt(lowerExtension(path)) ||
        path.string().find("__MACOSX") != std::string::npos || isMetadataFile(path))
      continue;
    const auto wrote = written.find(below / name);
    if (wrote == written.end() || wrote->second != FileIdentity{info.st_dev, info.st_ino}) continue;
    kept.push_back(path.string());
  }
}

}  // namespace

PlacedFile finishFiles(const JobPtr& job, OutputFolder& folder, const PlacedFile& file) {
  if (const UniqueFd placed = folder.openPlaced(file.name, file.identity)) markQuarantined(placed.get());
  if (lowerExtension(file.path) != "zip") {
    locked([&] { job->files = {file.path.string()}; });
    return file;
  }
  set(*job, {.stage = "Unzipping"});
  const Unpacked dest = unzipInto(job, folder, file);

  std::vector<std::string> kept;
  addMediaFiles(dest.folder.get(), dest.path, {}, dest.written, kept);
  std::sort(kept.begin(), kept.end());  // byte order of UTF-8 is code point order
  if (kept.empty())
    throw AcquireError("The download had no video, audio or image files in it. It's in " + dest.path.string() +
                       ".");
  PlacedFile only = file;
  if (kept.size() == 1) {
    const fs::path below = fs::path(kept.front()).lexically_relative(dest.path);
    const auto written = dest.written.find(below);
    only = {.path = kept.front(),
            .name = (dest.path.filename() / below).string(),
            .identity = written == dest.written.end() ? FileIdentity{} : written->second};
  }
  locked([&] { job->files = std::move(kept); });
  return only;
}

void finishFiles(const JobPtr& job, const fs::path& file) {
  OutputFolder folder(file.parent_path());
  const std::string name = file.filename().string();
  const UniqueFd found = openRegularFileAt(folder.folder(), name);
  finishFiles(job, folder, {.path = file, .name = name, .identity = identityOf(found.get()).value_or(FileIdentity{})});
}

}  // namespace tavro
