#include "pipeline/acquire.h"

#include <boost/url/pct_string_view.hpp>

#include "downloads/finish.h"
#include "downloads/stream_download.h"
#include "downloads/wetransfer.h"
#include "jobs/acquire_error.h"
#include "jobs/cancel_check.h"
#include "links/classify.h"
#include "links/link_messages.h"
#include "links/service_links.h"
#include "links/url_text.h"
#include "media/cut.h"
#include "ytdlp/ytdlp_download.h"

namespace tavro {
namespace {

constexpr const char* kDriveHtml =
    "Google Drive didn't send the file. Check it's shared as \"Anyone with the link\", or Google "
    "may be limiting downloads of it today (try again later).";
constexpr const char* kDropboxHtml =
    "Dropbox didn't send the file. Check the link allows anyone with it to view.";
constexpr const char* kDirectHtml = "That link opened a web page, not a video file.";

void setTitle(Job& job, const std::string& title) { set(job, {.title = title}); }

// The link's file name for a title: decoded once by URL parsing, and once more
// when that succeeds, since pasted links are often escaped twice ("clip%2520one").
std::string directTitle(const boost::urls::url_view& url) {
  const std::string once = lastPathSegment(url);
  const auto twice = boost::urls::make_pct_string_view(once);
  return twice ? twice->decode() : once;
}

// The job's files are named by their paths in the output folder: once that path
// leads elsewhere (another user renamed the folder away and put a link or a
// folder of his at its name), the names would send the editor to his files.
void requireFolderAtItsPath(const OutputFolder& folder) {
  if (!folder.pathLeadsHere())
    throw AcquireError("The folder " + folder.shown() +
                       " was moved or replaced during the download, so the file isn't there. Check the folder "
                       "and try again.");
}

PlacedFile downloadAndFinish(OutputFolder& folder, const JobPtr& job, const std::string& url, const char* htmlMeans,
                             HostConnections* hosts) {
  return finishFiles(job, folder, downloadInto(folder, job, url, htmlMeans, {.hosts = hosts}));
}

}  // namespace

void acquire(const JobPtr& job, OutputFolder& folder, HostConnections* hosts) {
  const auto url = parseWebLink(job->url);
  if (!url) throw AcquireError(NOT_A_LINK_MESSAGE);

  const Source source = classify(std::string(url->buffer()));
  // Reading the link may take a while (a slow server's HEAD answer); a cancel
  // that came meanwhile stops the job before anything is fetched.
  stopIfCancelled(*job);
  PlacedFile downloaded;
  switch (source.kind) {
    case Source::Kind::ytdlp:
      // yt-dlp applies the range itself and records the job's file.
      viaYtDlp(job, folder, source.value);
      requireFolderAtItsPath(folder);
      return;
    case Source::Kind::drive:
      setTitle(*job, "Google Drive file");
      downloaded = downloadAndFinish(folder, job, std::string(driveDownloadURL(source.value).buffer()), kDriveHtml, hosts);
      break;
    case Source::Kind::dropbox: {
      const auto link = parseLink(source.value);
      if (!link) throw AcquireError(NOT_A_LINK_MESSAGE);
      setTitle(*job, "Dropbox file");
      downloaded = downloadAndFinish(folder, job, std::string(dropboxDownloadURL(*link).buffer()), kDropboxHtml, hosts);
      break;
    }
    case Source::Kind::wetransfer:
      downloaded = viaWeTransfer(folder, job, source.value, hosts);
      break;
    case Source::Kind::frameio:
      throw AcquireError(FRAMEIO_MESSAGE);
    case Source::Kind::direct: {
      const auto link = parseLink(source.value);
      if (!link) throw AcquireError(NOT_A_LINK_MESSAGE);
      setTitle(*job, directTitle(*link));
      downloaded = downloadAndFinish(folder, job, source.value, kDirectHtml, hosts);
      break;
    }
  }
  cutFile(job, folder, downloaded);
  requireFolderAtItsPath(folder);
}

}  // namespace tavro
