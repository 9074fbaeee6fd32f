#include "downloads/resume_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/output_folder.h"
#include "base/write_all.h"

namespace tavro {

namespace {

constexpr std::string_view RECORD_SUFFIX = ".resume";
constexpr std::string_view PART_SUFFIX = ".part";
// Far above any real record; a bigger file is not one of ours.
constexpr off_t LARGEST_RECORD = 1024 * 1024;
// The only mode a record is written with; any other was not left by this user's helper.
constexpr mode_t RECORD_MODE = 0600;

// The record's text, read without following a link; nothing when unreadable or
// when the file is not a record this user wrote: another owner, another mode.
std::optional<std::string> readRecordText(int workDir, const std::string& name) {
  // O_NONBLOCK: a pipe planted under the record's name would otherwise hold
  // the open until someone writes to it; the checks below refuse it at once.
  UniqueFd fd(::openat(workDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 07777) != RECORD_MODE || info.st_size > LARGEST_RECORD)
    return std::nullopt;
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + at, text.size() - at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    at += static_cast<std::size_t>(got);
  }
  return text;
}

// One file name inside the work folder, nothing more.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The record in `text` when it is well formed and could describe a part file
// stopped short: a validator, a length, at most MOST_RESUME_RANGES ranges in
// order inside it, something missing. The held ranges come back as
// resumableSpans leaves them.
std::optional<ResumeRecord> parseRecord(const std::string& text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  for (const char* key : {"url", "name", "part", "validator"})
    if (!json.contains(key) || !json[key].is_string() || json[key].get<std::string>().empty()) return std::nullopt;
  if (!json.contains("length") || !json["length"].is_number_integer() || !json.contains("ranges") ||
      !json["ranges"].is_array() || json["ranges"].size() > MOST_RESUME_RANGES)
    return std::nullopt;
  ResumeRecord record{.url = json["url"], .name = json["name"], .part = json["part"]};
  record.state.validator = json["validator"];
  record.state.length = json["length"].get<std::int64_t>();
  if (!plainName(record.name) || !plainName(record.part) || !record.part.ends_with(PART_SUFFIX) ||
      record.state.length <= 0)
    return std::nullopt;
  std::int64_t at = 0;
  std::int64_t held = 0;
  for (const auto& range : json["ranges"]) {
    if (!range.is_array() || range.size() != 2 || !range[0].is_number_integer() || !range[1].is_number_integer())
      return std::nullopt;
    const ByteSpan span{range[0].get<std::int64_t>(), range[1].get<std::int64_t>()};
    if (span.from < at || span.to <= span.from || span.to > record.state.length) return std::nullopt;
    record.state.onDisk.push_back(span);
    held += span.to - span.from;
    at = span.to + 1;  // touching ranges would have been one
  }
  if (held == 0 || held >= record.state.length) return std::nullopt;
  auto spans = resumableSpans(record.state.onDisk, record.state.length);
  if (!spans || spans->empty()) return std::nullopt;
  record.state.onDisk = std::move(*spans);
  return record;
}

// The part file the record names, when it is a plain file of ours reached
// without a link and long enough to hold the recorded ranges.
UniqueFd openPartFile(int workDir, const ResumeRecord& record) {
  // O_NONBLOCK: opening a pipe for writing would wait for a reader.
  UniqueFd fd(::openat(workDir, record.part.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      info.st_uid != ::geteuid() || info.st_size < record.state.onDisk.back().to)
    return {};
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

}  // namespace

std::optional<std::vector<ByteSpan>> resumableSpans(const std::vector<ByteSpan>& held, std::int64_t length) {
  std::vector<ByteSpan> kept;
  for (const ByteSpan& span : held) {
    // A short span with a gap on each side would cost a request of its own
    // for the gap after it: fetching it again with both gaps is cheaper.
    const bool betweenGaps = span.from > 0 && span.to < length;
    if (betweenGaps && span.to - span.from < FETCHED_OVER_BELOW) continue;
    kept.push_back(span);
  }
  if (kept.size() > MOST_RESUME_RANGES) return std::nullopt;
  return kept;
}

bool writeResumeRecord(int workDir, const ResumeRecord& record) {
  const auto spans = resumableSpans(record.state.onDisk, record.state.length);
  if (!spans || spans->empty()) return false;
  nlohmann::json ranges = nlohmann::json::array();
  for (const ByteSpan& span : *spans) ranges.push_back({span.from, span.to});
  const nlohmann::json json = {{"url", record.url},   {"name", record.name},
                               {"part", record.part}, {"validator", record.state.validator},
                               {"length", record.state.length}, {"ranges", ranges}};
  const std::string text = json.dump();
  const std::string name = record.part + std::string(RECORD_SUFFIX);
  const std::string temporary = name + ".new";
  {
    UniqueFd fd(::openat(workDir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, RECORD_MODE));
    if (!fd) return false;
    // Exactly the mode a reader accepts, whatever the umask took away.
    if (::fchmod(fd.get(), RECORD_MODE) != 0 || writeAll(fd, text.data(), text.size()) != 0) {
      ::unlinkat(workDir, temporary.c_str(), 0);
      return false;
    }
  }
  if (::renameat(workDir, temporary.c_str(), workDir, name.c_str()) != 0) {
    ::unlinkat(workDir, temporary.c_str(), 0);
    return false;
  }
  return true;
}

std::optional<ClaimedPart> claimResumable(int workDir, const std::string& url, const std::string& jobId) {
  // Read at once: the claims below rename entries of the folder.
  for (const std::string& entry : entryNames(workDir)) {
    if (!entry.ends_with(std::string(PART_SUFFIX) + std::string(RECORD_SUFFIX))) continue;
    const auto seen = readRecordText(workDir, entry);
    if (!seen) continue;
    const auto peek = parseRecord(*seen);
    if (!peek || peek->url != url) continue;
    // The rename is the claim: of jobs racing for one record, exactly one moves it.
    const std::string claimed = entry + "." + jobId + ".claimed";
    if (::renameat(workDir, entry.c_str(), workDir, claimed.c_str()) != 0) continue;
    const auto text = readRecordText(workDir, claimed);
    ::unlinkat(workDir, claimed.c_str(), 0);
    std::optional<ResumeRecord> record;
    if (text) record = parseRecord(*text);
    if (!record || record->url != url || record->part + std::string(RECORD_SUFFIX) != entry) continue;
    UniqueFd file = openPartFile(workDir, *record);
    if (!file) continue;
    std::string part = record->part;
    return ClaimedPart{.record = std::move(*record), .name = std::move(part), .file = std::move(file)};
  }
  return std::nullopt;
}

}  // namespace tavro
