#include "base/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/naming.h"
#include "platform/no_replace.h"

namespace tavro {

namespace {

constexpr const char* PARTS = ".tavro-parts";

}  // namespace

std::optional<FileIdentity> identityOf(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

UniqueFd openRegularFileAt(int folder, const std::string& name) {
  // O_NONBLOCK: a pipe put at the name would otherwise hold the open; it fails the check below.
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

std::vector<std::string> entryNames(int folder) {
  std::vector<std::string> names;
  const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return names;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return names;
  }
  ::rewinddir(dir);  // the copy shares its position with `folder`
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

OutputFolder::OutputFolder(std::filesystem::path path) : path_(std::move(path)) {
  std::error_code ignored;
  std::filesystem::create_directories(path_, ignored);  // a failure shows when the folder is used
  folder_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OutputFolder::OutputFolder(const OutputFolder& outer, const std::filesystem::path& below)
    : path_(outer.path_ / below),
      folder_(::openat(outer.folder(), below.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}

bool OutputFolder::pathLeadsHere() const {
  struct stat named {};
  return folder_ && ::stat(path_.c_str(), &named) == 0 &&
         identityOf(folder_.get()) == FileIdentity{named.st_dev, named.st_ino};
}

std::string OutputFolder::shown() const {
  std::string text = path_.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

int OutputFolder::parts() {
  if (parts_) return parts_.get();
  if (!folder_ || (::mkdirat(folder_.get(), PARTS, S_IRWXU) != 0 && errno != EEXIST))
    throw PartsFolderError("Can't write to " + shown() + ".");
  // O_NOFOLLOW refuses a link in its place; the checks then hold for the
  // folder itself, and every later use goes through this same descriptor.
  UniqueFd fd(::openat(folder_.get(), PARTS, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    throw PartsFolderError("The work folder " + partsPath().string() +
                           " is a link or belongs to another user, so nothing is written through it. "
                           "Remove it and try again.");
  if ((info.st_mode & 077) != 0) ::fchmod(fd.get(), S_IRWXU);
  parts_ = std::move(fd);
  return parts_.get();
}

int OutputFolder::existingParts() {
  if (parts_) return parts_.get();
  struct stat info {};
  if (!folder_ || ::fstatat(folder_.get(), PARTS, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
    return -1;
  try {
    return parts();
  } catch (const PartsFolderError&) {
    return -1;
  }
}

std::string OutputFolder::firstFreeName(const std::string& name, const std::string& ext) const {
  for (long long n = 1;; ++n) {
    std::string candidate = numberedName(name, ext, n);
    struct stat info {};
    if (::fstatat(folder_.get(), candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return candidate;
  }
}

std::string OutputFolder::moveOut(const std::string& fromName, const std::string& name, const std::string& ext) {
  const int from = parts();
  for (long long n = 1;; ++n) {
    std::string candidate = numberedName(name, ext, n);
    const int error = renameNoReplaceAt(from, fromName, folder_.get(), candidate);
    if (error == 0) return candidate;
    if (error != EEXIST)
      throw std::filesystem::filesystem_error("cannot move file", partsPath() / fromName,
                                              std::error_code(error, std::generic_category()));
  }
}

OutputFolder::WorkFile OutputFolder::createWorkFile(const std::string& name, const std::string& ext) {
  const int work = parts();
  for (long long n = 1;; ++n) {
    WorkFile created{.name = numberedName(name, ext, n), .fd = {}};
    // O_EXCL fails on any existing entry, a dangling link included.
    created.fd = UniqueFd(
        ::openat(work, created.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (created.fd) return created;
    if (errno != EEXIST)
      throw std::filesystem::filesystem_error("cannot create file", partsPath() / created.name,
                                              std::error_code(errno, std::generic_category()));
  }
}

void OutputFolder::removeWorkFile(const std::string& name) {
  if (parts_) ::unlinkat(parts_.get(), name.c_str(), 0);
}

int OutputFolder::setAside(const std::string& name) { return renameNoReplaceAt(folder_.get(), name, parts(), name); }

OutputFolder::NewFolder OutputFolder::makeFolder(const std::string& name) {
  for (long long n = 1;; ++n) {
    NewFolder made{.name = numberedName(name, "", n), .fd = {}};
    if (::mkdirat(folder_.get(), made.name.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      throw std::filesystem::filesystem_error("cannot create folder", path_ / made.name,
                                              std::error_code(errno, std::generic_category()));
    }
    made.fd = UniqueFd(::openat(folder_.get(), made.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Another user can swap in only a folder of this user's: one that holds
    // nothing yet gains only the archive's files.
    struct stat info {};
    if (made.fd && (::fstat(made.fd.get(), &info) != 0 || info.st_uid != ::geteuid() || !entryNames(made.fd.get()).empty()))
      made.fd.reset();
    return made;
  }
}

bool OutputFolder::holds(const std::string& name, const FileIdentity& expected) const {
  struct stat info {};
  return ::fstatat(folder_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         FileIdentity{info.st_dev, info.st_ino} == expected;
}

void OutputFolder::removePlaced(const std::string& name, const FileIdentity& expected) {
  if (holds(name, expected)) ::unlinkat(folder_.get(), name.c_str(), 0);
}

UniqueFd OutputFolder::openPlaced(const std::string& name, const FileIdentity& expected) const {
  UniqueFd fd = openRegularFileAt(folder_.get(), name);
  if (identityOf(fd.get()) != expected) return {};
  return fd;
}

}  // namespace tavro
