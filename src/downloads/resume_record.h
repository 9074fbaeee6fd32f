// A note left beside the part file of a download that stopped short, so a later
// download of the same address into the same folder continues it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "downloads/ranged_transfer.h"

namespace tavro {

struct ResumeRecord {
  std::string url;   // the address the job was given, before redirects
  std::string name;  // the name the file was to take, before any number
  std::string part;  // the part file's name in the work folder
  PartState state;
};

// Writes "<part>.resume" in `workDir` through a temporary name, so a reader
// never sees half a record. Best effort: false when it could not be written.
bool writeResumeRecord(const std::filesystem::path& workDir, const ResumeRecord& record);

// A part file taken over from an earlier job.
struct ClaimedPart {
  ResumeRecord record;
  std::filesystem::path path;  // the part file
  UniqueFd file;               // open for writing, reached without a link
};

// Looks in `workDir` for a record of `url`, claims it so no other job can take
// it (the claim consumes the record), and checks it and its part file. Nothing
// when no record fits or any doubt remains; the files are then left alone.
std::optional<ClaimedPart> claimResumable(const std::filesystem::path& workDir, const std::string& url,
                                          const std::string& jobId);

}  // namespace tavro
