// A job's output folder and its work folder ".tavro-parts", each held open as
// a descriptor for the whole job. Output folders may be shared with other
// users, who can rename entries in them; what the helper creates, checks,
// renames or removes there is reached through these descriptors, never through
// a name looked up again, so a folder renamed away or replaced by a link after
// it was opened cannot redirect anything.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/parts_folder.h"
#include "base/unique_fd.h"

namespace tavro {

// Which file an open descriptor or a folder entry is: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file open as `fd`; nothing when it cannot be asked.
std::optional<FileIdentity> identityOf(int fd);

// Opens the entry `name` of the folder open as `folder` (AT_FDCWD: a path) for
// reading when it is a regular file reached without following a link at that
// name; an empty descriptor otherwise (a pipe there never holds the open).
UniqueFd openRegularFileAt(int folder, const std::string& name);

// The names of the entries of the folder open as `folder` ("." and ".."
// left out), read through a descriptor of its own; none when it cannot be read.
std::vector<std::string> entryNames(int folder);

// A file the helper put into an output folder: its path (for the job's list),
// its name in the folder (a relative path for a file below it, as one an
// archive unpacked) and the file it was when it got that name.
struct PlacedFile {
  std::filesystem::path path;
  std::string name;
  FileIdentity identity;
};

class OutputFolder {
 public:
  // Opens `path`, created when missing. Never throws: a folder that cannot be
  // made or opened is reported by parts() as the helper reports it elsewhere.
  explicit OutputFolder(std::filesystem::path path);
  // The folder `below` (a relative path) inside `outer`, reached through
  // outer's descriptor; never created, and not entered through a link at its
  // own name.
  OutputFolder(const OutputFolder& outer, const std::filesystem::path& below);

  const std::filesystem::path& path() const { return path_; }
  // The folder as a user reads it: without a trailing separator.
  std::string shown() const;
  // The descriptor of the output folder; -1 when it could not be opened.
  int folder() const { return folder_.get(); }
  // Whether path() still leads to the folder held open: false once another
  // user renamed it away or put a link or another folder at its path (or a
  // folder above it), when the paths of the files placed in it mislead.
  bool pathLeadsHere() const;

  // The descriptor of the work folder, created with mode 0700 when missing and
  // tightened to it when found wider; opened once, then always the same one.
  // Throws PartsFolderError ("Can't write to <folder>.", or the sentence for a
  // link or another user's folder) when it cannot be used.
  int parts();
  // parts() when the work folder is there already; -1 (nothing created, no
  // error) when it is missing or cannot be used.
  int existingParts();
  std::filesystem::path partsPath() const { return path_ / ".tavro-parts"; }

  // The first of name.ext, name 2.ext, ... that no entry of the folder uses.
  std::string firstFreeName(const std::string& name, const std::string& ext) const;

  // Moves the entry `fromName` of the work folder into the output folder under
  // the first free name of the numbering, never replacing an entry. Returns
  // the name it took; throws std::filesystem::filesystem_error when the move fails.
  std::string moveOut(const std::string& fromName, const std::string& name, const std::string& ext);

  // A new file in the work folder, created there at the first free name of
  // the numbering (never through a link or over an entry), open for reading
  // and writing with mode 0666 less the umask, as the helper's outputs get.
  // Throws PartsFolderError or std::filesystem::filesystem_error.
  struct WorkFile {
    std::string name;
    UniqueFd fd;
  };
  WorkFile createWorkFile(const std::string& name, const std::string& ext);
  // Removes the entry `name` of the work folder; best effort.
  void removeWorkFile(const std::string& name);
  // Moves the entry `name` of the output folder into the work folder under the
  // same name unless one is there already; 0 or the errno of the failure.
  int setAside(const std::string& name);
  // A new folder in the output folder at the first free name of the
  // numbering (name, name 2, ...), open; an empty descriptor when what is at
  // that name by the time it is opened is not the empty folder of this user's
  // just made (another user renamed it away and put another folder there).
  // Throws
  // std::filesystem::filesystem_error when it cannot be made.
  struct NewFolder {
    std::string name;
    UniqueFd fd;
  };
  NewFolder makeFolder(const std::string& name);

  // Whether the entry `name` of the output folder is the file `expected` (a
  // link there never is).
  bool holds(const std::string& name, const FileIdentity& expected) const;
  // Removes the entry `name` of the output folder when it is still the file
  // `expected`; best effort.
  void removePlaced(const std::string& name, const FileIdentity& expected);

  // Opens the entry `name` for reading without following a link, only when it
  // is still the file `expected`; an empty descriptor otherwise.
  UniqueFd openPlaced(const std::string& name, const FileIdentity& expected) const;

 private:
  std::filesystem::path path_;
  UniqueFd folder_;
  UniqueFd parts_;
};

}  // namespace tavro
