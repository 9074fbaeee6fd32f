#include "downloads/stream_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/byte_size.h"
#include "base/config.h"
#include "base/naming.h"
#include "base/output_folder.h"
#include "base/unique_fd.h"
#include "downloads/disk_room.h"
#include "downloads/ranged_transfer.h"
#include "downloads/resume_record.h"
#include "jobs/acquire_error.h"
#include "links/curl_handles.h"
#include "links/suggested_name.h"
#include "links/url_text.h"
#include "platform/no_replace.h"

namespace tavro {

namespace {

using Clock = std::chrono::steady_clock;

// Progress reaches the job at most this often, however small the pieces of data.
constexpr auto PUBLISH_EVERY = std::chrono::milliseconds(250);

// The receiver of one download: takes the file when the first whole answer
// comes (its name and part file), and shows progress. The transfer calls it on
// the one thread that drives it.
class StreamDL final : public TransferSink {
 public:
  StreamDL(JobPtr forJob, OutputFolder& outDir, std::string webPageMeans, std::string requested)
      : job(std::move(forJob)), out(outDir), htmlMeans(std::move(webPageMeans)),
        requestedUrl(std::move(requested)) {}

  std::optional<std::string> accept(const ResponseHeaders& headers, const std::string& finalUrl,
                                    std::int64_t length) override {
    if (lowerAscii(headers.get("content-type")).starts_with("text/html")) return htmlMeans;
    lastPub.reset();
    if (fh) return roomRefusal(fh.get(), length);  // a start over keeps its part file (emptied) and name
    const std::string name = safeName(suggestedFileName({.requestedUrl = requestedUrl,
                                                         .finalUrl = finalUrl,
                                                         .contentType = headers.get("content-type"),
                                                         .disposition = headers.get("content-disposition")}));
    baseName = name;
    const std::string finalName = out.firstFreeName(stemOf(name), extensionOf(name));
    int workDir = -1;
    try {
      workDir = out.parts();
    } catch (const PartsFolderError& e) {
      return std::string(e.what());
    }
    // Nothing is written for a file that cannot fit.
    if (auto refusal = roomRefusal(workDir, length)) return refusal;
    const std::string partName = finalName + "." + job->id + ".part";
    // One descriptor for the whole transfer, retries included; never through a link.
    UniqueFd file(::openat(workDir, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) return "Can't write to " + out.shown() + ".";
    fh = std::move(file);
    part = partName;
    set(*job, {.stage = "Downloading", .title = stemOf(finalName)});
    return std::nullopt;
  }

  const UniqueFd& partFile() const override { return fh; }

  // The sentence to fail with when the `needed` bytes still to be written do
  // not fit on the volume that holds `fd`; nothing when they fit or are unknown.
  std::optional<std::string> roomRefusal(int fd, std::int64_t needed) {
    if (needed <= 0) return std::nullopt;
    auto refusal = noRoomFor(fd, static_cast<std::uint64_t>(needed), baseName, out.shown());
    if (refusal) noRoom = true;
    return refusal;
  }

  // Takes over a part file an earlier job left: it is renamed to this job's
  // part file name for the name the file will take. False when that fails;
  // the file then keeps (or gets back) its earlier name.
  bool continuePart(int workDir, ClaimedPart& claimed) {
    const std::string finalName = out.firstFreeName(stemOf(claimed.record.name), extensionOf(claimed.record.name));
    const std::string partName = finalName + "." + job->id + ".part";
    if (renameNoReplaceAt(workDir, claimed.name, workDir, partName) != 0) return false;
    // The name must still lead to the file that was checked and opened.
    struct stat opened {};
    struct stat named {};
    if (::fstat(claimed.file.get(), &opened) != 0 ||
        ::fstatat(workDir, partName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
      renameNoReplaceAt(workDir, partName, workDir, claimed.name);
      return false;
    }
    fh = std::move(claimed.file);
    part = partName;
    baseName = claimed.record.name;
    set(*job, {.title = stemOf(finalName)});
    return true;
  }

  // The server's file is not the one the continued part file holds, so those
  // bytes are of no use to anyone: the file goes, and with it its space.
  void releaseContinued() override {
    fh.reset();
    removePart();
  }

  void leftOver(const PartState& state) override { left = state; }

  // Removes the part file, when there is one, from the work folder.
  void removePart() {
    if (part) ::unlinkat(out.parts(), part->c_str(), 0);
    part.reset();
  }

  void progress(std::int64_t onDisk, std::int64_t length) override {
    got = onDisk;
    const auto now = Clock::now();
    if (lastPub && now - *lastPub <= PUBLISH_EVERY) return;
    lastPub = now;
    if (length > 0)
      set(*job, {.stage = "Downloading", .percent = static_cast<double>(got) / static_cast<double>(length) * 100});
    else
      set(*job, {.stage = "Downloading " + decimalSize(got), .percent = 0});
  }

  const JobPtr job;
  OutputFolder& out;
  const std::string htmlMeans;
  UniqueFd fh;
  std::optional<std::string> part;  // the part file's name in the work folder
  std::string baseName;  // the name before any number was added to it
  std::int64_t got = 0;
  std::optional<Clock::time_point> lastPub;
  std::optional<PartState> left;  // set when the transfer stopped short on a file it could continue
  bool noRoom = false;            // refused before writing: the file cannot fit

 private:
  const std::string requestedUrl;
};

HeaderList requestHeaders(const std::map<std::string, std::string>& extra) {
  HeaderList headers{{"User-Agent", BROWSER_UA}};
  for (const auto& entry : extra) {
    // Not a structured binding: lambdas may capture those only from clang 16 on.
    const std::string& name = entry.first;
    std::erase_if(headers, [&](const auto& header) { return lowerAscii(header.first) == lowerAscii(name); });
    headers.emplace_back(name, entry.second);
  }
  return headers;
}

// A part file an earlier job on `url` left in this job's folder, claimed for
// this job; nothing when there is none or the work folder is not usable (the
// first answer then reports that as for any download).
std::optional<ClaimedPart> claimEarlierPart(const JobPtr& job, OutputFolder& folder, const std::string& url) {
  const int workDir = folder.existingParts();
  if (workDir < 0) return std::nullopt;
  return claimResumable(workDir, url, job->id);
}

std::int64_t heldBytes(const std::vector<ByteSpan>& spans) {
  std::int64_t held = 0;
  for (const ByteSpan& span : spans) held += span.to - span.from;
  return held;
}

// Writes the record of the part file the transfer stopped short on, so a later
// download continues it; false when there is none or it could not be written.
bool leaveRecord(const StreamDL& receiver, const std::string& url) {
  if (!receiver.left || !receiver.part) return false;
  return writeResumeRecord(receiver.out.parts(),
                           {.url = url, .name = receiver.baseName, .part = *receiver.part, .state = *receiver.left});
}

// How much a file that met a full disk still needs: "41.9 MB" (all of it, its
// part file gone), "12.0 MB more" (beside the part file kept with `kept`), or
// "at least 31.5 MB" when the server never said its length.
std::string stillNeeded(const TransferOutcome::NoRoom& noRoom, const std::optional<PartState>& kept) {
  if (noRoom.length < 0) return "at least " + decimalSize(noRoom.reached);
  if (!kept) return decimalSize(noRoom.length);
  const auto spans = resumableSpans(kept->onDisk, kept->length);
  return decimalSize(noRoom.length - (spans ? heldBytes(*spans) : 0)) + " more";
}

}  // namespace

std::filesystem::path download(const JobPtr& job, const std::string& url, const std::string& htmlMeans,
                               const std::map<std::string, std::string>& headers) {
  return downloadWith(job, url, htmlMeans, {.headers = headers});
}

std::filesystem::path downloadWith(const JobPtr& job, const std::string& url, const std::string& htmlMeans,
                                   const DownloadOptions& options) {
  OutputFolder folder(job->outDir);
  return downloadInto(folder, job, url, htmlMeans, options).path;
}

PlacedFile downloadInto(OutputFolder& folder, const JobPtr& job, const std::string& url, const std::string& htmlMeans,
                        const DownloadOptions& options) {
  StreamDL receiver(job, folder, htmlMeans, url);
  TransferRequest request{.url = url,
                          .headers = requestHeaders(options.headers),
                          .idle = options.idle,
                          .answerWait = options.answerWait,
                          .slowWindow = options.slowWindow,
                          .retryPauses = options.retryPauses,
                          .hosts = options.hosts};
  if (auto claimed = claimEarlierPart(job, folder, url); claimed && receiver.continuePart(folder.parts(), *claimed)) {
    const PartState& state = claimed->record.state;
    request.resumeFrom = state;
    // The bytes the part file holds are placed already: only the rest must fit.
    if (auto refusal = receiver.roomRefusal(receiver.fh.get(), state.length - heldBytes(state.onDisk))) {
      receiver.fh.reset();
      receiver.left = state;  // kept, with its record, for when there is room
      if (!leaveRecord(receiver, url)) receiver.removePart();
      throw AcquireError(*refusal);
    }
  }
  const TransferOutcome outcome = runRangedTransfer(job, request, receiver);
  // The file as it was written, to know it again after it takes its name.
  const std::optional<FileIdentity> written = identityOf(receiver.fh.get());
  receiver.fh.reset();

  // A cancel wins over whatever else happened.
  const bool cancelled =
      outcome.ending == TransferOutcome::Ending::cancelled || locked([&] { return job->cancelled; });
  const bool recorded = (cancelled || outcome.ending == TransferOutcome::Ending::failed) && leaveRecord(receiver, url);
  if (cancelled) throw AcquireError("Cancelled");
  if (outcome.ending == TransferOutcome::Ending::failed) {
    // A part file nobody can continue would only hold on to the space that ran out.
    const bool full = outcome.noRoom || receiver.noRoom;
    if (full && !recorded) receiver.removePart();
    if (!outcome.noRoom) throw AcquireError(outcome.message);
    throw AcquireError(outcome.message + ". " + receiver.baseName + " needs " +
                       stillNeeded(*outcome.noRoom, recorded ? receiver.left : std::nullopt) + ".");
  }
  if (receiver.part && written) {
    // The name chosen when the response came may have been taken since; the
    // move claims a free one without ever replacing an entry, numbering from
    // the base name so a lost race never stacks two numbers.
    const std::string name = folder.moveOut(*receiver.part, stemOf(receiver.baseName), extensionOf(receiver.baseName));
    return {.path = folder.path() / name, .name = name, .identity = *written};
  }
  throw AcquireError("Nothing was downloaded.");
}

}  // namespace tavro
