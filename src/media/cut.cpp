#include "media/cut.h"

#include <optional>

#include "base/naming.h"
#include "base/number_text.h"
#include "jobs/acquire_error.h"
#include "jobs/cancel_check.h"
#include "jobs/name_suffix.h"
#include "media/duration_probe.h"
#include "media/ffmpeg_outcome.h"
#include "media/container_extension.h"
#include "media/input_limits.h"
#include "media/process.h"
#include "platform/spawn.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

// ffmpeg cannot make a shorter piece than about one frame.
constexpr double SHORTEST_CUT = 0.04;

// ffmpeg reads the file the helper opened and writes into the one it created
// (passed as descriptors 3 and 4), so no name is looked up while it runs;
// "-y" lets it open that empty file, the only one it can reach.
std::vector<std::string> cutArguments(const Job& job, const std::string& muxer) {
  std::vector<std::string> args = {"-y", "-hide_banner", "-nostats", "-loglevel", "error", "-progress", "pipe:1"};
  const auto limits = localInputLimits();
  args.insert(args.end(), limits.begin(), limits.end());
  // Before -i, -ss seeks in the input; -t after it limits the output.
  if (job.start && *job.start > 0) args.insert(args.end(), {"-ss", shortestDecimal(*job.start)});
  args.insert(args.end(), {"-i", passedDescriptorPath(0)});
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
  args.insert(args.end(), {"-f", muxer, passedDescriptorPath(1)});
  return args;
}

bool wantsCut(const Job& job) { return job.start || job.end || job.mode != "av"; }

// Cuts `source`, open as `input`, which is the entry of the same name in `folder`.
void cutOpened(const JobPtr& job, OutputFolder& folder, const fs::path& source, const UniqueFd& input,
               const std::optional<FileIdentity>& placed) {
  std::string ext = source.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // ffmpeg writes the container the output's extension names; a source without
  // one, or with one outside the list, goes into Matroska, which holds any
  // stream a copy can carry.
  std::string outExt = job->mode == "audio" ? "wav" : ext;
  auto muxer = muxerForExtension(outExt);
  if (!muxer) {
    outExt = "mkv";
    muxer = "matroska";
  }
  stopIfCancelled(*job);
  const std::string wholeFileIn = " The whole file is in " + source.parent_path().string() + ".";
  // ffmpeg seeks past the end without complaint and writes an empty clip.
  const double length = fileDuration(input.get());
  if (length > 0 && job->start && *job->start >= length)
    throw AcquireError("The in point (" + shortestDecimal(*job->start) + " s) is after the end of the file (" +
                       shortestDecimal(length) + " s)." + wholeFileIn);
  const std::string outName = source.stem().string() + suffix(*job);
  // ffmpeg writes in the private work folder, into a file created for it
  // there and handed over open.
  OutputFolder::WorkFile output;
  try {
    output = folder.createWorkFile(outName, outExt);
  } catch (const PartsFolderError& e) {
    throw AcquireError(e.what() + wholeFileIn);
  }

  set(*job, {.stage = job->mode == "audio" ? "Taking out the sound" : "Cutting your in to out", .percent = 0});
  RunResult result;
  try {
    result = runPassing(job, tool("ffmpeg"), cutArguments(*job, *muxer), {input.get(), output.fd.get()});
  } catch (const AcquireError&) {
    // ffmpeg never ran (a cancel, or it could not start): drop the placeholder.
    folder.removeWorkFile(output.name);
    throw;
  }

  const bool cancelled = isCancelled(*job);
  // The cut of a file that plays must play too: ffmpeg writes a container's
  // header even when no frame fell in the range.
  const bool made = !cancelled && result.code == 0 && wroteOutput(output.fd.get()) &&
                    (length <= 0 || fileDuration(output.fd.get()) > 0);
  if (!made) {
    // An empty placeholder or a broken piece, never shown in the folder.
    folder.removeWorkFile(output.name);
  }
  if (cancelled) throw AcquireError("Cancelled");
  if (!made)
    throw AcquireError("Cutting the file failed: " + lastErrorLine(result.err) + "." + wholeFileIn);
  // Into the folder without replacing anything there: a taken name moves on to the next number.
  const std::string final = folder.moveOut(output.name, outName, outExt);
  if (job->dropWhole && placed) folder.removePlaced(source.filename().string(), *placed);
  locked([&] {
    job->files = {(source.parent_path() / final).string()};
    job->note = job->dropWhole ? std::nullopt : std::optional<std::string>("The whole file is also.");
  });
}

}  // namespace

void cutFile(const JobPtr& job, OutputFolder& folder, const PlacedFile& source) {
  if (!wantsCut(*job) || !hasTool("ffmpeg")) return;
  const auto files = locked([&] { return job->files; });
  if (files.size() != 1) return;
  if (fs::path(files.front()) != source.path) return;
  // A file an archive held is cut beside itself, in its folder below `folder`.
  const fs::path below = fs::path(source.name).parent_path();
  std::optional<OutputFolder> inner;
  if (!below.empty()) inner.emplace(folder, below);
  OutputFolder& beside = inner ? *inner : folder;
  const std::string name = fs::path(source.name).filename().string();
  // The file must still be the one the download wrote: another user who can
  // rename entries in the folder may have put something else at its name.
  const UniqueFd input = beside.openPlaced(name, source.identity);
  if (!input)
    throw AcquireError(name + " in " + source.path.parent_path().string() +
                       " was replaced by another file before Quorvel could cut it, so nothing was cut.");
  cutOpened(job, beside, source.path, input, source.identity);
}

void cutFile(const JobPtr& job) {
  if (!wantsCut(*job) || !hasTool("ffmpeg")) return;
  const auto files = locked([&] { return job->files; });
  if (files.size() != 1) return;
  const fs::path source = files.front();
  OutputFolder folder(source.parent_path());
  // Never through a link at the file's own name.
  const UniqueFd input = openRegularFileAt(folder.folder(), source.filename().string());
  if (!input)
    throw AcquireError(source.filename().string() + " in " + source.parent_path().string() +
                       " is not a file Quorvel can cut, so nothing was cut.");
  cutOpened(job, folder, source, input, identityOf(input.get()));
}

}  // namespace tavro
