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

YtdlpPlace::YtdlpPlace(const Job& job, OutputFolder& folder) : folder_(folder) {
  const std::string name = "yt-dlp " + job.id;
  if (folder.folder() < 0) throw AcquireError("Can't write to " + folder.shown() + ".");
  if (othersCanChange(folder.path())) {
    makeInSupportFolder(name);
    return;
  }
  int parts = -1;
  try {
    parts = folder.parts();
  } catch (const PartsFolderError& e) {
    throw AcquireError(e.what());
  }
  makeIn(parts, folder.partsPath(), name, folder.shown());
}

void YtdlpPlace::makeIn(int places, const fs::path& placesPath, const std::string& name, const std::string& shownFolder) {
  // A new folder, never one a helper made before: a name already there moves
  // on to the next number.
  for (long long n = 1;; ++n) {
    const std::string numbered = numberedName(name, "", n);
    if (::mkdirat(places, numbered.c_str(), S_IRWXU) != 0) {
      if (errno == EEXIST) continue;
      throw AcquireError("Can't write to " + shownFolder + ".");
    }
    place_ = openFolder(places, numbered.c_str());
    path_ = placesPath / numbered;
    if (!place_) throw AcquireError("Can't write to " + shownFolder + ".");
    return;
  }
}

void YtdlpPlace::makeInSupportFolder(const std::string& name) {
  const fs::path places = SUPPORT / SUPPORT_PLACES;
  std::error_code ignored;
  fs::create_directories(SUPPORT, ignored);
  ::mkdir(places.c_str(), S_IRWXU);
  const UniqueFd placesFd = openFolder(AT_FDCWD, places.c_str());
  struct stat info {};
  if (!placesFd || ::fstat(placesFd.get(), &info) != 0 || info.st_uid != ::geteuid())
    throw AcquireError("Can't write to " + shown(places) + ".");
  if ((info.st_mode & 077) != 0) ::fchmod(placesFd.get(), S_IRWXU);
  makeIn(placesFd.get(), places, name, shown(places));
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

PlacedFile YtdlpPlace::moveOut(const fs::path& file, const std::string& stem, const std::string& ext) const {
  FileIdentity identity;
  const std::string name = moveIntoFolder(place_.get(), file.filename().string(), folder_.folder(), stem, ext, &identity);
  return {folder_.path() / name, name, identity};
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
