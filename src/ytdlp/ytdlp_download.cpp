#include "ytdlp/ytdlp_download.h"

#include <filesystem>

#include "base/parts_folder.h"
#include "downloads/mark_downloaded.h"
#include "jobs/acquire_error.h"
#include "jobs/cancel_check.h"
#include "media/premiere.h"
#include "media/process.h"
#include "ytdlp/download_arguments.h"
#include "ytdlp/download_lines.h"
#include "ytdlp/ytdlp_error.h"

namespace tavro {

void viaYtDlp(const JobPtr& job, const std::string& url) {
  if (!hasTool("yt-dlp"))
    throw AcquireError("Quorvel's downloader (yt-dlp) is missing. Run Install Quorvel again.");
  // yt-dlp writes its pieces there (its "temp:" path): made private before it runs.
  try {
    ensurePartsFolder(job->outDir);
  } catch (const PartsFolderError& e) {
    throw AcquireError(e.what());
  }
  const auto args = downloadArguments(*job, url);
  locked([&] { job->stage = "Finding the best quality"; });

  DownloadLines lines(*job);
  const RunResult result =
      run(job, tool("yt-dlp"), args, false, [&lines](const std::string& line) { lines.handle(line); });

  // A terminated yt-dlp exits with some code of its own; the cancel decides.
  stopIfCancelled(*job);

  const auto finalPath = lines.finalPath();
  std::error_code ignored;
  if (result.code == 0 && finalPath && std::filesystem::exists(*finalPath, ignored)) {
    const auto kept = makePremiereReady(job, *finalPath, job->mode == "video");
    markDownloaded(kept);
    locked([&] { job->files = {kept.string()}; });
    return;
  }
  throw AcquireError(ytdlpError(result.err));
}

}  // namespace tavro
