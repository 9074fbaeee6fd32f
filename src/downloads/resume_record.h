// A note left beside the part file of a download that stopped short, so a later
// download of the same address into the same folder continues it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "downloads/ranged_transfer.h"

namespace tavro {

struct ResumeRecord {
  std::string url;   // the address the job was given, before redirects
  std::string name;  // the name the file was to take, before any number
  std::string part;  // the part file's name in the work folder
  PartState state;
};

// The most ranges a record holds: each gap between them costs a request.
inline constexpr std::size_t MOST_RESUME_RANGES = 1024;
// Held spans shorter than this between two gaps are fetched again with them.
inline constexpr std::int64_t FETCHED_OVER_BELOW = 1024 * 1024;

// The held spans of a file of `length` bytes worth continuing from: `held`
// without the spans shorter than FETCHED_OVER_BELOW that lie between two gaps.
// None when more than MOST_RESUME_RANGES would remain: the file is fetched anew.
std::optional<std::vector<ByteSpan>> resumableSpans(const std::vector<ByteSpan>& held, std::int64_t length);

// Writes "<part>.resume" (mode 0600) in the work folder open as `workDir`
// through a temporary name, so a reader never sees half a record; the ranges
// are those resumableSpans keeps. Best effort: false when it could not be
// written or nothing is worth keeping.
bool writeResumeRecord(int workDir, const ResumeRecord& record);

// A part file taken over from an earlier job.
struct ClaimedPart {
  ResumeRecord record;
  std::string name;  // the part file's name in the work folder
  UniqueFd file;     // open for writing, reached without a link
};

// Looks in the work folder open as `workDir` for a record of `url`, claims it so no other job can take
// it (the claim consumes the record), and checks it and its part file. Only a
// record this user wrote counts: owned by the process's user, mode 0600, at
// most MOST_RESUME_RANGES ranges. Nothing when no record fits or any doubt
// remains; the files are then left alone.
std::optional<ClaimedPart> claimResumable(int workDir, const std::string& url, const std::string& jobId);

}  // namespace tavro
