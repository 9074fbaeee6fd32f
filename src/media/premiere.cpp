#include "media/premiere.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/naming.h"
#include "base/number_text.h"
#include "base/output_folder.h"
#include "jobs/acquire_error.h"
#include "jobs/cancel_check.h"
#include "media/conversion_progress.h"
#include "media/duration_probe.h"
#include "media/ffmpeg_outcome.h"
#include "media/input_limits.h"
#include "media/premiere_rates.h"
#include "media/process.h"
#include "platform/hevc_encoder.h"
#include "platform/spawn.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view PICTURE_CODECS[] = {"h264", "hevc", "prores", "dnxhd", "mpeg2video", "mjpeg"};
constexpr std::string_view SOUND_CODECS[] = {"aac", "pcm_s16le", "pcm_s24le", "mp3", "alac"};
constexpr std::string_view PROGRESS_KEY = "out_time_us=";

bool accepted(const auto& list, const std::string& codec) {
  return std::find(std::begin(list), std::end(list), codec) != std::end(list);
}

std::string text(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Codec names are ASCII, where this is the full upper-casing.
std::string upper(std::string value) {
  for (char& c : value)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return value;
}

// The first stream of `type` ("video" or "audio"), or null.
json firstStream(const json& streams, const std::string& type) {
  for (const auto& stream : streams)
    if (text(stream, "codec_type") == type) return stream;
  return nullptr;
}

int wholeNumber(const json& stream, const char* key, int fallback) {
  const auto it = stream.find(key);
  return it != stream.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

}  // namespace

std::optional<double> progressPercent(const std::string& line, double duration) {
  if (!line.starts_with(PROGRESS_KEY) || !(duration > 0)) return std::nullopt;
  // Before the first frame ffmpeg prints N/A here.
  const auto value = readDecimal(line.substr(PROGRESS_KEY.size()));
  if (!value) return std::nullopt;
  return std::clamp(*value / 1000000.0 / duration * 100.0, 0.0, 100.0);
}

double frameRate(const std::string& avgFrameRate) {
  std::vector<double> numbers;
  std::size_t begin = 0;
  while (begin <= avgFrameRate.size()) {
    std::size_t slash = avgFrameRate.find('/', begin);
    if (slash == std::string::npos) slash = avgFrameRate.size();
    if (auto number = readDecimal(avgFrameRate.substr(begin, slash - begin))) numbers.push_back(*number);
    begin = slash + 1;
  }
  return numbers.size() == 2 && numbers[1] > 0 ? numbers[0] / numbers[1] : 30;
}

std::pair<long long, long long> hevcBitRates(int width, int height, double fps) {
  double product = static_cast<double>(height) * width;
  product *= fps;
  product *= 0.12;
  // No real stream comes near the limits; a nonsense probe gets the floor.
  constexpr double limit = static_cast<double>(std::numeric_limits<long long>::max() / 2);
  long long rate = std::isfinite(product) && product < limit ? static_cast<long long>(std::trunc(product)) : 0;
  if (rate < 3000001) rate = 3000000;
  return {rate, rate * 3 / 2};
}

PlacedFile makePremiereReady(const JobPtr& job, OutputFolder& folder, const PlacedFile& file, bool dropAudio) {
  if (!hasTool("ffprobe") || !hasTool("ffmpeg")) return file;

  // ffprobe and ffmpeg read the file the helper opened here, never through a
  // link at its name, and only when it is still the file that was put there.
  const std::string& fileName = file.name;
  const UniqueFd input = folder.openPlaced(fileName, file.identity);
  // A link (or anything but that file) at the name is neither read nor handed on as the result.
  if (!input)
    throw AcquireError("Converting for Premiere failed: " + fileName +
                       " was replaced by another file before Quorvel could read it.");
  const std::optional<FileIdentity> read = identityOf(input.get());

  std::vector<std::string> probeArgs = {"-v", "error"};
  const auto limits = localInputLimits();
  probeArgs.insert(probeArgs.end(), limits.begin(), limits.end());
  probeArgs.insert(probeArgs.end(),
                   {"-show_entries", "stream=codec_type,codec_name,width,height,avg_frame_rate,pix_fmt:format=duration",
                    "-of", "json", passedDescriptorPath(0)});
  const RunResult probeRun = runPassing(nullptr, tool("ffprobe"), probeArgs, {input.get()});
  const json probe = json::parse(probeRun.out, nullptr, false);
  if (probe.is_discarded() || !probe.is_object()) return file;
  stopIfCancelled(*job);
  json streams = probe.contains("streams") && probe["streams"].is_array() ? probe["streams"] : json::array();

  const json video = firstStream(streams, "video");
  const json audio = firstStream(streams, "audio");
  const std::string vcodec = text(video, "codec_name");
  const std::string acodec = text(audio, "codec_name");
  const double duration = probedDuration(probe);
  const bool videoOK = video.is_null() || accepted(PICTURE_CODECS, vcodec);
  const bool audioOK = audio.is_null() || accepted(SOUND_CODECS, acodec);
  const bool drop = dropAudio && !audio.is_null();
  if (!drop && videoOK && audioOK) return file;

  const std::string name = fs::path(fileName).stem().string();
  // A file of this conversion's own in the private work folder, handed to
  // ffmpeg open: its -y only lets it open that empty file.
  OutputFolder::WorkFile target;
  try {
    target = folder.createWorkFile(name + ".premiere", "mp4");
  } catch (const PartsFolderError& e) {
    throw AcquireError(std::string("Converting for Premiere failed: ") + e.what());
  } catch (const fs::filesystem_error&) {
    throw AcquireError("Converting for Premiere failed: Can't write to " + folder.shown() + ".");
  }

  std::vector<std::string> args = {"-y", "-hide_banner", "-nostats", "-loglevel", "error", "-progress", "pipe:1"};
  args.insert(args.end(), limits.begin(), limits.end());
  args.insert(args.end(), {"-i", passedDescriptorPath(0), "-map", "0:v:0?"});
  if (drop)
    args.push_back("-an");
  else
    args.insert(args.end(), {"-map", "0:a:0?"});
  args.insert(args.end(), {"-map_metadata", "0"});
  if (videoOK) {
    args.insert(args.end(), {"-c:v", "copy"});
  } else {
    // A missing rate reads as "", which gives the same 30 as the "30/1" default.
    const auto [rate, maxRate] = hevcBitRates(wholeNumber(video, "width", 1920), wholeNumber(video, "height", 1080),
                                              frameRate(text(video, "avg_frame_rate")));
    const bool tenBit = text(video, "pix_fmt").find("10") != std::string::npos;
    const auto encoder = hevcEncoderArgs(std::to_string(rate), std::to_string(maxRate), tenBit);
    args.insert(args.end(), encoder.begin(), encoder.end());
  }
  if (!drop) {
    if (!audioOK)
      args.insert(args.end(), {"-c:a", "aac", "-b:a", "320k"});
    else if (acodec.starts_with("pcm_"))
      // An MP4 has no place for plain PCM (a DV tape's sound, a WAV track in a
      // WebM); Apple Lossless keeps every sample and is read just as well.
      args.insert(args.end(), {"-c:a", "alac"});
    else
      args.insert(args.end(), {"-c:a", "copy"});
  }
  // faststart moves the index to the front by reading the written file back
  // through the same path, which needs an opening of its own; elsewhere the
  // index stays at the end, where the editor reads it just as well.
  if (passedPathsOpenAnew()) args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-f", "mp4", passedDescriptorPath(1)});

  std::string stage;
  std::optional<std::string> note;
  if (!videoOK) {
    stage = "Converting for Premiere (" + upper(vcodec) + " to HEVC)";
    note = "Converted from " + upper(vcodec) + " so Premiere can read it.";
  } else if (!audioOK) {
    stage = "Converting the audio for Premiere";
    note = "Converted from " + upper(acodec) + " audio so Premiere can read it.";
  } else {
    stage = "Taking out the sound";
  }
  set(*job, {.stage = stage, .percent = 0});

  RunResult result;
  try {
    result = runPassing(job, tool("ffmpeg"), args, {input.get(), target.fd.get()}, [&](const std::string& line) {
      if (const auto percent = progressPercent(line, duration)) set(*job, {.percent = *percent});
    });
  } catch (const AcquireError&) {
    // ffmpeg never ran (a cancel, or it could not start): drop the claimed name.
    folder.removeWorkFile(target.name);
    throw;
  }

  const bool cancelled = isCancelled(*job);
  const bool made = !cancelled && result.code == 0 && wroteOutput(target.fd.get());
  // A piece of a conversion that did not finish is never kept.
  if (!made) folder.removeWorkFile(target.name);
  if (cancelled) throw AcquireError("Cancelled");
  if (!made) throw AcquireError("Converting for Premiere failed: " + lastErrorLine(result.err));
  const std::optional<FileIdentity> converted = identityOf(target.fd.get());

  // The source goes into the work folder unless one of its name is there
  // already; if that move fails it simply stays beside the result.
  // Only the file that was read: whatever someone put at its name meanwhile stays.
  if (read && folder.holds(fileName, *read)) folder.setAside(fileName);
  // Taken after the set-aside, so a source named name.mp4 frees its own name.
  const std::string final = folder.moveOut(target.name, name, "mp4");
  if (note) locked([&] { job->note = note; });
  return {.path = folder.path() / final, .name = final, .identity = converted.value_or(FileIdentity{})};
}

fs::path makePremiereReady(const JobPtr& job, const fs::path& file, bool dropAudio,
                           const std::optional<FileIdentity>& expected) {
  OutputFolder folder(file.parent_path());
  const std::string name = file.filename().string();
  const UniqueFd found = openRegularFileAt(folder.folder(), name);
  const FileIdentity now = identityOf(found.get()).value_or(FileIdentity{});
  return makePremiereReady(job, folder, {.path = file, .name = name, .identity = expected.value_or(now)}, dropAudio)
      .path;
}

}  // namespace tavro
