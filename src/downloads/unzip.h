// Unpacking a downloaded zip archive into a new folder beside it.
#pragma once

#include <filesystem>
#include <map>

#include "base/output_folder.h"
#include "base/unique_fd.h"
#include "jobs/job.h"

namespace tavro {

// An archive unpacked: the new folder's path and the folder, held open, and
// the file each written file was, by its path below the folder.
struct Unpacked {
  std::filesystem::path path;
  UniqueFd folder;
  std::map<std::filesystem::path, FileIdentity> written;
};

// Unpacks `archive`, a file this job placed in `folder`, into a new folder of
// `folder` named after it (numbered when the name is taken). The archive is
// read only while its entry is still that file, and the new folder is made and
// opened through the folder's descriptor. Only regular files and folders are
// written, each as a new entry below that folder: a name the archive repeats
// takes the next number, and no link on disk is ever followed. Names not marked
// as UTF-8 that do not read as UTF-8 are taken as the DOS code page. Throws
// AcquireError "Couldn't unzip NAME." when the archive cannot be read, holds an
// absolute name, a ".." or a link, or more than 100,000 entries (all found
// before anything is written), or when the job is cancelled or a write fails;
// a sentence of its own, before anything is written, when an entry needs a
// password; and another when the rest would take the volume below the free
// space it keeps (what was written stays, and no empty file is left).
Unpacked unzipInto(const JobPtr& job, OutputFolder& folder, const PlacedFile& archive);

}  // namespace tavro
