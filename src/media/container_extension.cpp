#include "media/container_extension.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/output_folder.h"
#include "media/input_limits.h"
#include "media/process.h"
#include "platform/spawn.h"

namespace tavro {

namespace {

using nlohmann::json;

// Containers whose extension does not depend on what they hold, by the first
// name ffprobe gives their demuxer. "mov" covers mp4, m4a and 3gp, which all
// play as .mp4.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> FIXED = {{
    {"mov", "mp4"},        {"avi", "avi"},         {"mxf", "mxf"},          {"mpegts", "ts"},
    {"mpeg", "mpg"},       {"r3d", "r3d"},         {"mp3", "mp3"},          {"wav", "wav"},
    {"aiff", "aiff"},      {"aac", "aac"},         {"ac3", "ac3"},          {"eac3", "eac3"},
    {"flac", "flac"},      {"ogg", "ogg"},         {"flv", "flv"},          {"dv", "dv"},
    {"caf", "caf"},        {"w64", "w64"},         {"png_pipe", "png"},     {"jpeg_pipe", "jpg"},
    {"tiff_pipe", "tif"},  {"psd_pipe", "psd"},    {"exr_pipe", "exr"},
}};

// ffmpeg's muxer for each extension it would pick one by, as it does for a named output.
constexpr std::array<std::pair<std::string_view, std::string_view>, 33> MUXERS = {{
    {"mp4", "mp4"},     {"m4v", "mp4"},    {"mov", "mov"},      {"m4a", "ipod"},   {"3gp", "3gp"},
    {"mkv", "matroska"}, {"mka", "matroska"}, {"webm", "webm"}, {"avi", "avi"},   {"mxf", "mxf"},
    {"ts", "mpegts"},   {"mts", "mpegts"}, {"m2ts", "mpegts"},  {"mpg", "mpeg"},   {"mpeg", "mpeg"},
    {"mp3", "mp3"},     {"wav", "wav"},    {"aiff", "aiff"},    {"aif", "aiff"},   {"aac", "adts"},
    {"ac3", "ac3"},     {"eac3", "eac3"},  {"flac", "flac"},    {"ogg", "ogg"},    {"ogv", "ogg"},
    {"oga", "ogg"},     {"opus", "opus"},  {"flv", "flv"},      {"dv", "dv"},      {"caf", "caf"},
    {"w64", "w64"},     {"wmv", "asf"},    {"wma", "asf"},
}};

// What a WebM may hold; Matroska with anything else is an .mkv.
constexpr std::string_view WEBM_CODECS[] = {"vp8", "vp9", "av1", "opus", "vorbis", "webvtt"};

bool webmCodec(const std::string& codec) {
  return std::find(std::begin(WEBM_CODECS), std::end(WEBM_CODECS), codec) != std::end(WEBM_CODECS);
}

// A missing key or a value that is not a string reads as "", so unexpected ffprobe output does not
// throw here.
std::string text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string extensionForContainer(std::string_view formatName, const std::vector<std::string>& codecs,
                                  bool hasPicture) {
  // "matroska,webm" gives "matroska"; without a comma, find returns npos and substr keeps the
  // whole name.
  const std::string_view first = formatName.substr(0, formatName.find(','));
  // all_of is true for an empty list, so a Matroska file without streams needs the empty check to
  // stay "mkv". vp9 with opus gives "webm", vp9 with aac "mkv".
  if (first == "matroska")
    return !codecs.empty() && std::all_of(codecs.begin(), codecs.end(), webmCodec) ? "webm" : "mkv";
  if (first == "asf") return hasPicture ? "wmv" : "wma";
  for (const auto& [name, extension] : FIXED)
    if (first == name) return std::string(extension);
  return {};
}

std::optional<std::string> muxerForExtension(std::string_view ext) {
  std::string lower(ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [extension, muxer] : MUXERS)
    if (lower == extension) return std::string(muxer);
  return std::nullopt;
}

std::optional<std::string> probeContainerExtension(const std::filesystem::path& file) {
  if (!hasTool("ffprobe")) return std::nullopt;
  std::vector<std::string> args = {"-v", "error"};
  const auto limits = localInputLimits();
  args.insert(args.end(), limits.begin(), limits.end());
  args.insert(args.end(), {"-show_entries", "format=format_name:stream=codec_type,codec_name", "-of", "json",
                           passedDescriptorPath(0)});
  // ffprobe reads the file opened here, never what a link at its name leads to.
  const UniqueFd input = openRegularFileAt(AT_FDCWD, file.string());
  if (!input) return std::nullopt;
  const RunResult probed = runPassing(nullptr, tool("ffprobe"), args, {input.get()});
  if (probed.code != 0) return std::nullopt;
  const json info = json::parse(probed.out, nullptr, false);
  if (!info.is_object() || !info.contains("format") || !info["format"].is_object()) return std::nullopt;

  std::vector<std::string> codecs;
  bool hasPicture = false;
  if (const auto streams = info.find("streams"); streams != info.end() && streams->is_array()) {
    for (const auto& stream : *streams) {
      if (!stream.is_object()) continue;
      if (text(stream, "codec_type") == "video") hasPicture = true;
      codecs.push_back(text(stream, "codec_name"));
    }
  }
  std::string extension = extensionForContainer(text(info["format"], "format_name"), codecs, hasPicture);
  if (extension.empty()) return std::nullopt;
  return extension;
}

}  // namespace tavro
