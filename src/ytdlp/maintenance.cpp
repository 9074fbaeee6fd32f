#include "ytdlp/maintenance.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/config.h"
#include "base/log.h"
#include "base/unicode_trim.h"
#include "jobs/job.h"
#include "media/process.h"
#include "ytdlp/text_lines.h"

namespace tavro {
namespace {

using Outcome = std::pair<bool, std::string>;

// A successful update is due again after three days.
constexpr auto kUpdateInterval = std::chrono::seconds(259200);

std::filesystem::path markerPath() { return SUPPORT / "ytdlp-updated"; }

bool anyJobWorking() {
  return locked([] {
    for (const auto& [id, job] : JOBS)
      if (job->status == "working") return true;
    return false;
  });
}

// "2024-05-01 12:34:56 +0000": the time of the update, in UTC.
std::string utcNowText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return text;
}

void writeMarker() {
  // Nothing reads the text back; the file's modification time is what counts.
  std::ofstream out(markerPath(), std::ios::binary | std::ios::trunc);
  out << utcNowText();
}

// One update from start to end; the caller keeps two from overlapping.
Outcome updateOnce() {
  if (!hasTool("yt-dlp")) return {false, "yt-dlp is missing"};
  if (anyJobWorking()) return {false, "Wait for the downloads to finish, then update."};

  bool ok = false;
  std::string output;
  try {
    const RunResult result = run(nullptr, tool("yt-dlp"), {"-U"});
    ok = result.code == 0;
    output = result.out + result.err;
  } catch (const std::exception&) {
    output = "couldn't run yt-dlp";
  }
  refreshVersion();
  if (ok) writeMarker();
  const auto lines = nonEmptyLines(output);
  return {ok, lines.empty() ? std::string() : std::string(lines.back())};
}

// The update that is running now, if any; later callers wait for its outcome
// instead of starting yt-dlp's self-update a second time over the same file.
std::mutex runningMutex;
std::optional<std::shared_future<Outcome>> running;

// `said` as a quoted literal: backslash before '"' and '\', control characters escaped.
std::string quotedLiteral(std::string_view said) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : said) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u{";
          if (byte >> 4) out += hex[byte >> 4];
          out += hex[byte & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

void refreshVersion() {
  if (!hasTool("yt-dlp")) return;
  std::string version;
  try {
    version = trimSpacesAndLineBreaks(run(nullptr, tool("yt-dlp"), {"--version"}).out);
  } catch (const std::exception&) {
    return;
  }
  locked([&] { YTDLP_VERSION = std::move(version); });
}

std::pair<bool, std::string> updateYtDlp() {
  std::promise<Outcome> mine;
  {
    std::unique_lock guard(runningMutex);
    if (running) {
      auto theirs = *running;
      guard.unlock();
      return theirs.get();
    }
    running = mine.get_future().share();
  }
  Outcome outcome;
  try {
    outcome = updateOnce();
  } catch (const std::exception&) {
    // Waiting callers must always get an answer, and this call never throws.
    outcome = {false, "couldn't run yt-dlp"};
  }
  {
    std::lock_guard guard(runningMutex);
    running.reset();
  }
  mine.set_value(outcome);
  return outcome;
}

void autoUpdate() {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(markerPath(), error);
  const bool due = error || std::filesystem::file_time_type::clock::now() - modified > kUpdateInterval;
  if (!due) return;
  const auto [ok, said] = updateYtDlp();
  log("auto-update yt-dlp: (" + std::string(ok ? "true" : "false") + ", " + quotedLiteral(said) + ")");
}

}  // namespace tavro
