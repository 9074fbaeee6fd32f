#include "ytdlp/ytdlp_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/config.h"
#include "base/folder_sharing.h"
#include "base/naming.h"
#include "base/parts_folder.h"
#include "jobs/acquire_error.h"
#include "ytdlp/move_into_folder.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// The support folder's folder of places, made owner-only.
constexpr const char* SUPPORT_PLACES = "yt-dlp work";

std::string shown(const fs::path& folder) {
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

UniqueFd openFolder(int dir, const char* name) {
  return UniqueFd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

YtdlpPlace::YtdlpPlace(const Job& job) : outDir_(job.outDir) {
  std::error_code ignored;
  fs::create_directories(job.outDir, ignored);  // a failure shows when it is opened
  if (othersCanChange(job.outDir)) {
    makeInSupportFolder(job);
    return;
  }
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

void YtdlpPlace::makeInSupportFolder(const Job& job) {
  // Opened once, before yt-dlp starts: the finished file goes into this folder
  // even when its name leads elsewhere by then.
  outFolder_ = UniqueFd(::open(job.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!outFolder_) throw AcquireError("Can't write to " + shown(job.outDir) + ".");

  const fs::path places = SUPPORT / SUPPORT_PLACES;
  std::error_code ignored;
  fs::create_directories(SUPPORT, ignored);
  ::mkdir(places.c_str(), S_IRWXU);
  const UniqueFd placesFd = openFolder(AT_FDCWD, places.c_str());
  struct stat info {};
  if (!placesFd || ::fstat(placesFd.get(), &info) != 0 || info.st_uid != ::geteuid())
    throw AcquireError("Can't write to " + shown(places) + ".");
  if ((info.st_mode & 077) != 0) ::fchmod(placesFd.get(), S_IRWXU);
  for (long long n = 1;; ++n) {
    const std::string name = numberedName("yt-dlp " + job.id, "", n);
    if (::mkdirat(placesFd.get(), name.c_str(), S_IRWXU) != 0) {
      if (errno == EEXIST) continue;
      throw AcquireError("Can't write to " + shown(places) + ".");
    }
    place_ = openFolder(placesFd.get(), name.c_str());
    path_ = places / name;
    if (!place_) throw AcquireError("Can't write to " + shown(places) + ".");
    return;
  }
}

YtdlpPlace::~YtdlpPlace() {
  // Nobody else can write in the place, so everything here is what yt-dlp
  // left: pieces of a failed or cancelled run, or nothing.
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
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

fs::path YtdlpPlace::moveOut(const fs::path& file, const std::string& stem, const std::string& ext) const {
  if (!outFolder_) return moveToUnique(file, outDir_, stem, ext);
  const std::string name = moveIntoFolder(place_.get(), file.filename().string(), outFolder_.get(), stem, ext);
  // The file is in the folder opened at the start; its path must still lead
  // there, or whoever reads the path next (the editor, the conversion) would
  // find another user's file in its place.
  const fs::path moved = outDir_ / name;
  struct stat placed {}, named {};
  if (::fstatat(outFolder_.get(), name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::lstat(moved.c_str(), &named) != 0 || placed.st_dev != named.st_dev || placed.st_ino != named.st_ino)
    throw AcquireError("The folder " + shown(outDir_) +
                       " was moved or replaced during the download, so the file isn't there. Check the folder "
                       "and try again.");
  return moved;
}

void removeEarlierPlaces() {
  const fs::path places = SUPPORT / SUPPORT_PLACES;
  // The support folder is this user's alone; a places folder that is a link
  // or another user's is left as it is (and refused when a job needs it).
  const UniqueFd placesFd = openFolder(AT_FDCWD, places.c_str());
  struct stat info {};
  if (!placesFd || ::fstat(placesFd.get(), &info) != 0 || info.st_uid != ::geteuid()) return;
  std::error_code error;
  for (auto it = fs::directory_iterator(places, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace tavro
