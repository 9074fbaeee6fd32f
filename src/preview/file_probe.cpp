// The preview of a link that leads straight to a file.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "base/config.h"
#include "downloads/answer_rules.h"
#include "jobs/acquire_error.h"
#include "jobs/job.h"
#include "links/first_byte.h"
#include "media/input_limits.h"
#include "media/process.h"
#include "preview/base64.h"
#include "preview/disposition.h"
#include "preview/file_facts.h"
#include "preview/probe.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// ffmpeg's network read/write time-out, in microseconds: 20 s.
constexpr const char* RW_TIMEOUT = "20000000";

// A fresh path in the temporary folder, removed when this goes out of scope:
// every preview makes one frame, and kept frames would pile up there.
class FrameFile {
 public:
  FrameFile() {
    std::string id = boost::uuids::to_string(boost::uuids::random_generator()());
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    path_ = fs::temp_directory_path() / ("tavro-frame-" + id + ".jpg");
  }
  ~FrameFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  FrameFile(const FrameFile&) = delete;
  FrameFile& operator=(const FrameFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::optional<std::string> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// A 640-pixel-wide JPEG frame of the file as a data address, when ffmpeg makes one.
std::optional<std::string> thumbnail(const std::string& url, double duration, std::chrono::milliseconds toolLimit) {
  FrameFile frame;
  try {
    std::vector<std::string> args = {"-v", "error", "-rw_timeout", RW_TIMEOUT, "-user_agent", BROWSER_UA};
    const auto limits = networkInputLimits();
    args.insert(args.end(), limits.begin(), limits.end());
    args.insert(args.end(), {"-ss", seekPosition(duration), "-i", url, "-frames:v", "1", "-vf", "scale=640:-2",
                             "-q:v", "4", "-y", frame.path().string()});
    runWithin(toolLimit, tool("ffmpeg"), args);
  } catch (const AcquireError&) {
    // No thumbnail is no reason to fail the preview.
    return std::nullopt;
  }
  const auto bytes = readAll(frame.path());
  if (!bytes || bytes->empty()) return std::nullopt;
  return "data:image/jpeg;base64," + base64(*bytes);
}

}  // namespace

nlohmann::json probeFile(const std::string& url, const std::string& title, std::chrono::milliseconds toolLimit) {
  const FirstByte answer = firstByte(url);
  if (answer.status == 404) throw AcquireError(statusMessage(404));
  if (answer.status == 401 || answer.status == 403 || answer.contentType.starts_with("text/html"))
    throw AcquireError(webPageMessage(url));

  std::optional<std::string> named;
  if (answer.disposition) named = dispositionName(*answer.disposition);
  nlohmann::json result = {
      {"title", keptTitle(named.value_or(title))}, {"kind", "file"}, {"trim", true}, {"video", url}};

  if (!hasTool("ffprobe") || !hasTool("ffmpeg")) return result;
  std::vector<std::string> args = {"-v", "error", "-rw_timeout", RW_TIMEOUT, "-user_agent", BROWSER_UA};
  const auto limits = networkInputLimits();
  args.insert(args.end(), limits.begin(), limits.end());
  args.insert(args.end(),
              {"-show_entries", "stream=codec_type,codec_name,avg_frame_rate:format=duration", "-of", "json", url});
  const RunResult probed = runWithin(toolLimit, tool("ffprobe"), args);
  // A file ffprobe cannot read, or a stopped ffprobe, keeps the preview the
  // server's answer gave: whatever it printed is not its finding.
  if (probed.code != 0 || probed.timedOut) return result;
  const auto facts = addStreamFacts(result, probed.out, url);
  if (facts && facts->picture)
    if (auto picture = thumbnail(url, facts->duration, toolLimit)) result["thumbnail"] = std::move(*picture);
  return result;
}

}  // namespace tavro
