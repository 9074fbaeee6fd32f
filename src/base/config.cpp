/*
 * Gives the process-wide globals their initial values and looks extensions up in the shared list.
 * The paths and token stay empty until start-up assigns them.
 */
#include "base/config.h"

#include <algorithm>

namespace tavro {

const std::string VERSION = "2.3.1";
std::uint16_t PORT = 8767;
std::filesystem::path SUPPORT;
std::filesystem::path EXE_DIR;
std::filesystem::path TOOLS;
const std::vector<std::string> MEDIA_EXT = {
    "mp4", "mov", "m4v",  "mxf", "mkv", "avi", "webm", "mts",  "m2ts", "mpg",
    "mpeg", "r3d", "braw", "crm", "ari", "mp3", "wav",  "aif",  "aiff", "m4a",
    "aac", "flac", "png",  "jpg", "jpeg", "tif", "tiff", "psd", "dng",  "exr"};
const std::string BROWSER_UA =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.0 Safari/605.1.15";
std::string TOKEN;

std::string YTDLP_VERSION = "missing";
std::optional<std::pair<std::string, HandoffClock::time_point>> INBOX;
// Compare with this rather than subtract it: now minus min() would overflow the signed tick count.
HandoffClock::time_point LAST_PANEL = HandoffClock::time_point::min();

// Exact match: "mp4" is found, "MP4" and ".mp4" are not.
bool isMediaExt(std::string_view lowerExt) {
  return std::find(MEDIA_EXT.begin(), MEDIA_EXT.end(), lowerExt) != MEDIA_EXT.end();
}

}  // namespace tavro
