#include "support/media_kinds.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "media/process.h"
#include "support/media_fixtures.h"

namespace tavro::test {

namespace {

const std::vector<std::string> PICTURE = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"};
const std::vector<std::string> TONE = {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};

// Takes `a` by value, so the shared PICTURE and TONE stay unchanged. Order counts: ffmpeg applies
// options to the next file named, so inputs come first and codec options after them, just before
// the output that makeMedia appends.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

nlohmann::json probe(const std::filesystem::path& file) {
  const RunResult result = run(nullptr, TAVRO_FFPROBE,
                               {"-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration",
                                "-of", "json", file.string()});
  // Parsing without exceptions gives a discarded value for bad output; callers test is_object()
  // before they look inside.
  return nlohmann::json::parse(result.out, nullptr, false);
}

}  // namespace

void makeTenBitHevc(const std::filesystem::path& output) {
  makeMedia(output, join(PICTURE, {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
                                   "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1"}));
}

void makeVp9TenBit(const std::filesystem::path& output) {
  makeMedia(output, join(PICTURE, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-b:v", "200k", "-pix_fmt",
                                   "yuv420p10le"}));
}

void makeProResMov(const std::filesystem::path& output) {
  makeMedia(output, join(join(PICTURE, TONE), {"-c:v", "prores", "-c:a", "pcm_s16le", "-shortest"}));
}

void makePictureOnly(const std::filesystem::path& output) {
  makeMedia(output, join(PICTURE, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}));
}

void makeSoundOnly(const std::filesystem::path& output) { makeMedia(output, join(TONE, {"-c:a", "aac"})); }

void makeH264Opus(const std::filesystem::path& output) {
  makeMedia(output, join(join(PICTURE, TONE), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "libopus", "-shortest"}));
}

void makeContainerSample(const std::filesystem::path& output) {
  // The extension includes its dot and is compared as written, so "clip.flv" gives ".flv" and gets
  // picture and tone, while "sound.w64" falls through to the tone alone.
  const std::string ext = output.extension().string();
  // PICTURE is 160x120, so DV needs a 720x576 source of its own at PAL's 25 frames a second.
  if (ext == ".dv")  // DV carries PAL or NTSC frames and 48 kHz stereo only
    makeMedia(output, join({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=1"},
                           join(TONE, {"-pix_fmt", "yuv420p", "-ar", "48000", "-ac", "2", "-shortest"})));
  else if (ext == ".caf")
    makeMedia(output, join(TONE, {"-c:a", "alac"}));
  else if (ext == ".flv" || ext == ".wmv")
    makeMedia(output, join(join(PICTURE, TONE), {"-shortest"}));
  else
    makeMedia(output, TONE);
}

void linkRecordingTools(const std::filesystem::path& toolsDir) {
  std::filesystem::create_directories(toolsDir);
  // Throws when a link of that name already exists, so each call needs a fresh folder.
  std::filesystem::create_symlink(TAVRO_FFPROBE, toolsDir / "ffprobe");
  std::filesystem::create_symlink(std::filesystem::path(TAVRO_TEST_TOOLS_DIR) / "ffmpeg_recorder.sh",
                                  toolsDir / "ffmpeg");
}

std::vector<std::string> recordedArgs(const std::filesystem::path& toolsDir) {
  std::vector<std::string> args;
  std::ifstream in(toolsDir / "ffmpeg-args");
  // Each line is one argument. A missing file ends the loop at once and gives an empty list.
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

std::string probeCodec(const std::filesystem::path& file, const std::string& type) {
  const auto info = probe(file);
  if (!info.is_object() || !info.contains("streams")) return "";
  for (const auto& stream : info["streams"])
    if (stream.value("codec_type", "") == type) return stream.value("codec_name", "");
  return "";
}

double probeDuration(const std::filesystem::path& file) {
  const auto info = probe(file);
  if (!info.is_object() || !info.contains("format")) return -1;
  // ffprobe writes the duration as a JSON string, so "1.000000" is converted to 1.0; a missing one
  // takes the default "-1".
  return std::stod(info["format"].value("duration", "-1"));
}

}  // namespace tavro::test
