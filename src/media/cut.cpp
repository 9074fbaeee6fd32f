#include "media/cut.h"

#include "base/naming.h"
#include "base/number_text.h"
#include "base/parts_folder.h"
#include "jobs/acquire_error.h"
#include "jobs/cancel_check.h"
#include "jobs/name_suffix.h"
#include "media/duration_probe.h"
#include "media/ffmpeg_outcome.h"
#include "media/input_limits.h"
#include "media/process.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

// ffmpeg cannot make a shorter piece than about one frame.
constexpr double SHORTEST_CUT = 0.04;

std::vector<std::string> cutArguments(const Job& job, const fs::path& source, const fs::path& output) {
  std::vector<std::string> args = {"-y", "-hide_banner", "-nostats", "-loglevel", "error", "-progress", "pipe:1"};
  const auto limits = localInputLimits();
  args.insert(args.end(), limits.begin(), limits.end());
  // Before -i, -ss seeks in the input; -t after it limits the output.
  if (job.start && *job.start > 0) args.insert(args.end(), {"-ss", shortestDecimal(*job.start)});
  args.insert(args.end(), {"-i", source.string()});
  if (job.end) {
    double length = job.start ? *job.end - *job.start : *job.end;
    if (!(length >= SHORTEST_CUT)) length = SHORTEST_CUT;
    args.insert(args.end(), {"-t", shortestDecimal(length)});
  }
  // Without "?" a missing stream makes ffmpeg fail, which is reported below.
  if (job.mode == "audio")
    args.insert(args.end(), {"-map", "0:a:0", "-vn", "-c:a", "pcm_s24le"});
  else if (job.mode == "video")
    args.insert(args.end(), {"-map", "0:v:0", "-an", "-c:v", "copy"});
  else
    args.insert(args.end(), {"-map", "0:v:0?", "-map", "0:a:0?", "-c", "copy"});
  args.push_back(output.string());
  return args;
}

}  // namespace

void cutFile(const JobPtr& job) {
  if (!job->start && !job->end && job->mode == "av") return;
  if (!hasTool("ffmpeg")) return;
  const auto files = locked([&] { return job->files; });
  if (files.size() != 1) return;

  const fs::path source = files.front();
  const fs::path folder = source.parent_path();
  std::string ext = source.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // ffmpeg picks the container by the output's extension; a source without one
  // goes into Matroska, which holds any stream a copy can carry.
  if (ext.empty()) ext = "mkv";
  const std::string outExt = job->mode == "audio" ? "wav" : ext;
  stopIfCancelled(*job);
  const std::string wholeFileIn = " The whole file is in " + folder.string() + ".";
  // ffmpeg seeks past the end without complaint and writes an empty clip.
  const double length = fileDuration(source);
  if (length > 0 && job->start && *job->start >= length)
    throw AcquireError("The in point (" + shortestDecimal(*job->start) + " s) is after the end of the file (" +
                       shortestDecimal(length) + " s)." + wholeFileIn);
  const std::string outName = source.stem().string() + suffix(*job);
  fs::path work;
  try {
    work = ensurePartsFolder(folder);
  } catch (const PartsFolderError& e) {
    throw AcquireError(e.what() + wholeFileIn);
  }
  // ffmpeg writes in the private work folder, where nobody else can put a link
  // at its output name, and into a name claimed before it runs: its -y then
  // only ever replaces this empty file, never another job's.
  const fs::path output = claimUniqueFile(work, outName, outExt);

  set(*job, {.stage = job->mode == "audio" ? "Taking out the sound" : "Cutting your in to out", .percent = 0});
  RunResult result;
  try {
    result = run(job, tool("ffmpeg"), cutArguments(*job, source, output));
  } catch (const AcquireError&) {
    // ffmpeg never ran (a cancel, or it could not start): drop the placeholder.
    std::error_code ignored;
    fs::remove(output, ignored);
    throw;
  }

  const bool cancelled = isCancelled(*job);
  // The cut of a file that plays must play too: ffmpeg writes a container's
  // header even when no frame fell in the range.
  const bool made =
      !cancelled && result.code == 0 && wroteOutput(output) && (length <= 0 || fileDuration(output) > 0);
  if (!made) {
    // An empty placeholder or a broken piece, never shown in the folder.
    std::error_code ignored;
    fs::remove(output, ignored);
  }
  if (cancelled) throw AcquireError("Cancelled");
  if (!made)
    throw AcquireError("Cutting the file failed: " + lastErrorLine(result.err) + "." + wholeFileIn);
  // Into the folder without replacing anything there: a taken name moves on to the next number.
  const fs::path final = moveToUnique(output, folder, outName, outExt);
  if (job->dropWhole) {
    std::error_code ignored;
    fs::remove(source, ignored);
  }
  locked([&] {
    job->files = {final.string()};
    job->note = job->dropWhole ? std::nullopt : std::optional<std::string>("The whole file is also.");
  });
}

}  // namespace tavro
