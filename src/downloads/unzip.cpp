#include "downloads/unzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cp437.h"
#include "base/naming.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "downloads/archive_functions.h"
#include "downloads/disk_room.h"
#include "jobs/acquire_error.h"
#include "platform/quarantine.h"
#include "platform/utf8_locale.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t BLOCK = 256 * 1024;
// More entries than any delivery of footage holds; an archive with more is
// refused before anything is written, so it cannot flood the folder.
constexpr std::size_t MOST_ENTRIES = 100'000;

// The archive library's functions; used only once openZip() found it loaded.
const ArchiveFunctions& zipLibrary() { return *archiveFunctions(); }

struct ArchiveFree {
  void operator()(archive* reader) const { zipLibrary().read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// A zip reader over the open archive `fd`, from its first byte; null when it is
// no readable zip archive. libarchive finds the central directory from the end,
// so bytes in front of the first entry (a self-extractor) are no obstacle.
ArchiveReader openZip(int fd) {
  if (archiveFunctions() == nullptr || ::lseek(fd, 0, SEEK_SET) != 0) return {};
  ArchiveReader reader(zipLibrary().read_new());
  if (!reader) return {};
  zipLibrary().support_format_zip(reader.get());
  // "__MACOSX" entries stay plain files on every platform; libarchive on macOS
  // would otherwise fold them into the metadata of the file they describe.
  zipLibrary().set_format_option(reader.get(), "zip", "mac-ext", nullptr);
  if (zipLibrary().open_fd(reader.get(), fd, BLOCK) != ARCHIVE_OK) return {};
  return reader;
}

// Where an entry goes below the destination: its folders, then its own name.
struct Place {
  std::vector<std::string> parts;
  bool folder = false;
};

// The entry's name as UTF-8. A name the archive flags as UTF-8 arrives as it
// is. Others are in whatever the making system used: UTF-8 too when they read
// as such (zip on macOS writes UTF-8 without the flag), else the DOS code page
// the format assumes.
std::string nameOf(archive_entry* entry) {
  const char* name = zipLibrary().entry_pathname_utf8(entry);
  if (!name) name = zipLibrary().entry_pathname(entry);
  if (!name) return "";
  return isValidUtf8(name) ? std::string(name) : cp437ToUtf8(name);
}

// The entry's place, or nothing when it must not be written: an absolute name,
// a ".." anywhere, a link or any other kind than a regular file or a folder
// (the type as the archive records it). Both separators count, since archives
// made on Windows may use "\".
std::optional<Place> placeOf(archive_entry* entry) {
  const std::string name = nameOf(entry);
  if (name.empty() || name[0] == '/' || name[0] == '\\') return std::nullopt;
  if (zipLibrary().entry_hardlink(entry) || zipLibrary().entry_symlink(entry)) return std::nullopt;
  const auto type = zipLibrary().entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR) return std::nullopt;

  Place place{.folder = type == AE_IFDIR};
  std::string part;
  for (const char* c = name.c_str();; ++c) {
    if (*c == '/' || *c == '\\' || *c == '\0') {
      if (part == "..") return std::nullopt;
      if (!part.empty() && part != ".") place.parts.push_back(part);
      part.clear();
      if (*c == '\0') break;
    } else {
      part += *c;
    }
  }
  if (place.parts.empty() && !place.folder) return std::nullopt;
  return place;
}

// What a reading of the archive before anything is written found.
enum class Survey { FITS, REFUSED, LOCKED };

// FITS when the whole archive reads and every entry may be written; LOCKED when
// an entry needs a password; REFUSED otherwise, or when it holds too many entries.
Survey survey(int fd) {
  const ArchiveReader reader = openZip(fd);
  if (!reader) return Survey::REFUSED;
  archive_entry* entry = nullptr;
  std::size_t count = 0;
  int status;
  while ((status = zipLibrary().next_header(reader.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
    if (++count > MOST_ENTRIES || !placeOf(entry)) return Survey::REFUSED;
    if (zipLibrary().entry_is_encrypted(entry)) return Survey::LOCKED;
  }
  return status == ARCHIVE_EOF ? Survey::FITS : Survey::REFUSED;
}

UniqueFd openFolderAt(int parent, const std::string& name) {
  return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder `count` parts deep below `root`, each made when missing. A part
// that exists as anything but a folder (a link included) is never entered.
UniqueFd openFolders(int root, const std::vector<std::string>& parts, std::size_t count) {
  UniqueFd folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i < count && folder; ++i) {
    UniqueFd next = openFolderAt(folder.get(), parts[i]);
    if (!next && errno == ENOENT && (::mkdirat(folder.get(), parts[i].c_str(), 0777) == 0 || errno == EEXIST))
      next = openFolderAt(folder.get(), parts[i]);
    folder = std::move(next);
  }
  return folder;
}

// New files for the entries of one archive: "clip.mov", else "clip 2.mov",
// "clip 3.mov"... so that nothing already there is replaced. Each name's next
// number is remembered, so an archive that repeats one name many times costs
// one try per entry rather than one per earlier copy.
class NumberedFiles {
 public:
  // A new file in `folder`, the folder `where` names below the destination,
  // for the entry name `name`; `made` is set to the name it got.
  UniqueFd create(int folder, const std::string& where, const std::string& name, std::string& made) {
    long long& next = next_.try_emplace(where + '/' + name, 1).first->second;
    const auto dot = name.rfind('.');
    const bool split = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    const std::string base = split ? name.substr(0, dot) : name;
    const std::string ext = split ? name.substr(dot + 1) : "";
    for (;; ++next) {
      const std::string candidate = numberedName(base, ext, next);
      UniqueFd file(::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (file || errno != EEXIST) {
        if (file) ++next;
        made = candidate;
        return file;
      }
    }
  }

 private:
  std::unordered_map<std::string, long long> next_;
};

// The folder part of `place` as one key: its parts joined by "/".
std::string folderKey(const Place& place, std::size_t depth) {
  std::string key;
  for (std::size_t i = 0; i < depth; ++i) key += (i ? "/" : "") + place.parts[i];
  return key;
}

void keepModificationTime(const UniqueFd& file, archive_entry* entry) {
  if (!zipLibrary().entry_mtime_is_set(entry)) return;
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {zipLibrary().entry_mtime(entry), zipLibrary().entry_mtime_nsec(entry)}};
  ::futimens(file.get(), times);
}

bool cancelled(const JobPtr& job) {
  return job && locked([&] { return job->cancelled; });
}

// Writes every entry below the open folder `dest`, noting in `written` each
// file made, by its path below `dest`.
void extractInto(const JobPtr& job, int archiveFd, int dest, const std::string& couldNot,
                 const std::string& diskFull, std::map<fs::path, FileIdentity>& written) {
  const ArchiveReader reader = openZip(archiveFd);
  if (!reader) throw AcquireError(couldNot);
  std::vector<char> buffer(BLOCK);
  NumberedFiles files;
  archive_entry* entry = nullptr;
  int status;
  while ((status = zipLibrary().next_header(reader.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
    if (cancelled(job)) throw AcquireError(couldNot);
    const auto place = placeOf(entry);
    if (!place) throw AcquireError(couldNot);
    const std::size_t depth = place->parts.size() - (place->folder ? 0 : 1);
    const UniqueFd folder = openFolders(dest, place->parts, depth);
    if (!folder) throw AcquireError(couldNot);
    if (place->folder) continue;

    // Made with its first bytes, so that stopping leaves no empty file behind.
    UniqueFd file;
    const auto make = [&] {
      const std::string where = folderKey(*place, depth);
      std::string made;
      file = files.create(folder.get(), where, place->parts.back(), made);
      const auto identity = identityOf(file.get());
      if (!file || !identity) throw AcquireError(couldNot);
      written[fs::path(where) / made] = *identity;
      markQuarantined(file.get());
    };
    for (;;) {
      // Counted as written: the sizes an archive declares cannot be trusted.
      const la_ssize_t got = zipLibrary().read_data(reader.get(), buffer.data(), buffer.size());
      if (got == 0) break;
      if (got < 0 || cancelled(job)) throw AcquireError(couldNot);
      if (!leavesRoom(dest, static_cast<std::uint64_t>(got))) throw AcquireError(diskFull);
      if (!file) make();
      if (writeAll(file, buffer.data(), static_cast<std::size_t>(got)) != 0) throw AcquireError(couldNot);
    }
    if (!file) make();  // an empty entry
    keepModificationTime(file, entry);
  }
  if (status != ARCHIVE_EOF) throw AcquireError(couldNot);
}

}  // namespace

Unpacked unzipInto(const JobPtr& job, OutputFolder& folder, const PlacedFile& archive) {
  const std::string name = archive.name;
  const std::string couldNot = "Couldn't unzip " + name + ".";
  const ThreadUtf8Locale utf8Names;

  // One descriptor for both readings, so the entries checked are the entries
  // written; opened only while the name still leads to the downloaded file.
  const UniqueFd archiveFd = folder.openPlaced(name, archive.identity);
  const Survey found = archiveFd ? survey(archiveFd.get()) : Survey::REFUSED;
  if (found == Survey::LOCKED)
    throw AcquireError(name + " is protected by a password, so Quorvel can't unzip it. The archive is in " +
                       archive.path.parent_path().string() + ".");
  if (found != Survey::FITS) throw AcquireError(couldNot);

  OutputFolder::NewFolder made = folder.makeFolder(archive.path.stem().string());
  if (!made.fd) throw AcquireError(couldNot);
  Unpacked dest{.path = archive.path.parent_path() / made.name, .folder = std::move(made.fd)};
  const std::string diskFull = "Stopped unzipping " + name +
                               " because the disk is almost full. What was unpacked so far is in " +
                               dest.path.string() + "; its last file is incomplete.";
  extractInto(job, archiveFd.get(), dest.folder.get(), couldNot, diskFull, dest.written);
  return dest;
}

}  // namespace tavro
