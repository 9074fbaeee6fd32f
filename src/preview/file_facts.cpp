/*
 * Turns ffprobe's JSON into fields of the preview object, and supplies the refusal text for web
 * pages and the time offset for a thumbnail. addStreamFacts picks one picture and one sound
 * stream, then decides whether the file's address stays under "video", moves to "audio" or is
 * dropped. The small readers above it turn missing or mistyped values into empty results, so odd
 * output costs single fields rather than the whole preview.
 */
#include "preview/file_facts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include <boost/url/parse.hpp>

#include "base/number_text.h"

namespace tavro {
namespace {

using nlohmann::json;

// Codecs the panel's player decodes, named as ffprobe's "codec_name" names them.
constexpr std::array<std::string_view, 4> PLAYABLE_PICTURE = {"h264", "vp8", "vp9", "av1"};
constexpr std::array<std::string_view, 8> PLAYABLE_SOUND = {
    "aac", "mp3", "opus", "vorbis", "flac", "pcm_s16le", "pcm_s24le", "pcm_f32le"};
// A still picture stream is cover art, not video.
constexpr std::array<std::string_view, 2> COVER_ART = {"mjpeg", "png"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::string text(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "30000/1001" as 29.97...; nothing unless it is two numbers with a positive divisor.
std::optional<double> frameRate(const std::string& rate) {
  std::vector<double> numbers;
  std::size_t start = 0;
  // The bound includes size() so that an empty last piece is visited too; start then becomes
  // size() + 1 and the loop ends. "30000/1001" yields two numbers, an empty rate none.
  while (start <= rate.size()) {
    auto slash = rate.find('/', start);
    if (slash == std::string::npos) slash = rate.size();
    const std::string_view piece(rate.data() + start, slash - start);
    if (!piece.empty())
      if (const auto n = readDecimal(piece)) numbers.push_back(*n);
    start = slash + 1;
  }
  // Written as a negation so a NaN divisor is refused along with zero, as in "0/0".
  if (numbers.size() != 2 || !(numbers[1] > 0)) return std::nullopt;
  const double fps = numbers[0] / numbers[1];
  if (!std::isfinite(fps)) return std::nullopt;
  return fps;
}

}  // namespace

std::string webPageMessage(const std::string& url) {
  const auto parsed = boost::urls::parse_uri_reference(url);
  // Only the host is searched, so "google" in a path or query does not count; an address that does
  // not parse gets the general sentence.
  const bool google = parsed && parsed->has_authority() &&
                      std::string(parsed->host()).find("google") != std::string::npos;
  if (google)
    return "Google Drive won't open this file for Quorvel. In Drive, set Share > General access to "
           "Anyone with the link, then try again.";
  return "That link opens a web page, not a file. Copy the file's own download link.";
}

std::string seekPosition(double duration) {
  // 4 s gives "0.40", while 60 s would give 6 and is capped to "1.00".
  const double at = duration > 0 ? std::min(duration / 10, 1.0) : 0.0;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", at);
  return buffer;
}

std::optional<StreamFacts> addStreamFacts(json& result, const std::string& out, const std::string& url) {
  // With exceptions off, malformed text becomes a discarded value, which the object check below
  // turns away. Both early returns must stay ahead of the first write to result.
  const json probed = json::parse(out, nullptr, false);
  if (!probed.is_object()) return std::nullopt;
  // A file ffprobe could not read gives "{}": that says nothing about its streams.
  const auto streams = probed.find("streams");
  if (streams == probed.end()) return std::nullopt;

  // These point into probed, so they are valid only while it lives. The first match of each type
  // wins.
  const json* picture = nullptr;
  const json* sound = nullptr;
  if (streams->is_array()) {
    for (const json& s : *streams) {
      if (!s.is_object()) continue;
      const std::string type = text(s, "codec_type");
      if (!picture && type == "video" && !among(COVER_ART, text(s, "codec_name"))) picture = &s;
      if (!sound && type == "audio") sound = &s;
    }
  }
  // The duration is read as a JSON string; a missing one stays 0, and "duration" is then not set.
  double duration = 0;
  if (const auto format = probed.find("format"); format != probed.end())
    duration = readDecimal(text(*format, "duration")).value_or(0);

  result["hasVideo"] = picture != nullptr;
  result["hasAudio"] = sound != nullptr;
  if (duration > 0) result["duration"] = duration;
  if (picture) {
    if (const auto fps = frameRate(text(*picture, "avg_frame_rate"))) result["fps"] = *fps;
    const std::string vcodec = text(*picture, "codec_name");
    if (!among(PLAYABLE_PICTURE, vcodec)) {
      // A picture outside the playable list loses its address but keeps its facts: "hevc" is
      // reported as "HEVC", and hasVideo stays true.
      result.erase("video");
      std::string upper = vcodec;
      std::transform(upper.begin(), upper.end(), upper.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      result["codec"] = upper;
    }
  } else {
    // Without a picture the address is no video; an MP3 whose only image is its cover ends here
    // and gets "audio" instead.
    result.erase("video");
    if (sound && among(PLAYABLE_SOUND, text(*sound, "codec_name"))) result["audio"] = url;
  }
  return StreamFacts{picture != nullptr, duration};
}

}  // namespace tavro
