#include "ytdlp/ytdlp_download.h"

#include <filesystem>

#include "jobs/acquire_error.h"
#include "jobs/cancel_check.h"
#include "media/container_extension.h"
#include "media/premiere.h"
#include "media/process.h"
#include "platform/quarantine.h"
#include "ytdlp/download_arguments.h"
#include "ytdlp/download_lines.h"
#include "ytdlp/ytdlp_error.h"
#include "ytdlp/ytdlp_place.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

// yt-dlp's name for a file whose kind it could not tell.
constexpr const char* UNKNOWN_EXTENSION = ".unknown_video";

// Moves the finished file from the job's own place into the output folder
// without replacing anything there: a taken name moves on to the next number,
// as every other result does. A file yt-dlp could not name takes the extension
// of the container ffprobe finds in it; one that ffprobe cannot read either is
// set down under yt-dlp's name and the job fails, since the editor could not
// import it.
PlacedFile moveOut(const YtdlpPlace& place, const fs::path& file) {
  const std::string stem = file.stem().string();
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (file.extension() != UNKNOWN_EXTENSION) return place.moveOut(file, stem, ext);
  if (const auto container = probeContainerExtension(file)) return place.moveOut(file, stem, *container);
  const PlacedFile setDown = place.moveOut(file, stem, ext);
  throw AcquireError("The download isn't a video or audio file Quorvel can read. It's in " +
                     setDown.path.parent_path().string() + ".");
}

}  // namespace

void viaYtDlp(const JobPtr& job, OutputFolder& folder, const std::string& url) {
  if (!hasTool("yt-dlp"))
    throw AcquireError("Quorvel's downloader (yt-dlp) is missing. Run Install Quorvel again.");
  const YtdlpPlace place(*job, folder);
  const auto args = downloadArguments(*job, url);
  locked([&] { job->stage = "Finding the best quality"; });

  DownloadLines lines(*job);
  const RunResult result = runIn(place.path(), job, tool("yt-dlp"), args,
                                 [&lines](const std::string& line) { lines.handle(line); });

  // A terminated yt-dlp exits with some code of its own; the cancel decides.
  stopIfCancelled(*job);

  const auto finished = place.finished(lines.finalPath());
  if (result.code != 0 || !finished) throw AcquireError(ytdlpError(result.err));
  const PlacedFile moved = moveOut(place, *finished);
  const PlacedFile kept = makePremiereReady(job, folder, moved, job->mode == "video");
  if (const UniqueFd placed = folder.openPlaced(kept.name, kept.identity)) markQuarantined(placed.get());
  locked([&] { job->files = {kept.path.string()}; });
}

void viaYtDlp(const JobPtr& job, const std::string& url) {
  OutputFolder folder(job->outDir);
  viaYtDlp(job, folder, url);
}

}  // namespace tavro
