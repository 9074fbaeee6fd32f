#include "downloads/stream_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/config.h"
#include "base/naming.h"
#include "base/parts_folder.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "jobs/acquire_error.h"
#include "links/curl_handles.h"
#include "links/suggested_name.h"
#include "links/url_text.h"

namespace tavro {

namespace {

using Clock = std::chrono::steady_clock;

// Progress reaches the job at most this often, however small the pieces of data.
constexpr auto PUBLISH_EVERY = std::chrono::milliseconds(250);
// The longest a single transfer may run.
constexpr long TRANSFER_LIMIT_SECONDS = 86400;

// How much one receive may take. libcurl's default of 16 KiB costs a write, a
// cancel check and a trip through the callbacks for every 16 KiB of a file that
// may be many gigabytes; the curl tool itself reads 100 KiB at a time.
constexpr long RECEIVE_BUFFER_BYTES = 256 * 1024;

// "12.3 MB": a byte count in decimal units (1 kB = 1000 bytes).
std::string decimalSize(std::int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  while (value >= 999.95 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string withoutTrailingSeparator(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The message a refused status gives the user.
std::string statusMessage(long status) {
  if (status == 404) return "That file isn't there any more (404).";
  if (status == 401 || status == 403)
    return "That link isn't public, or it has expired (" + std::to_string(status) + ").";
  return "The server said " + std::to_string(status) + ".";
}

// The receiver of one transfer's events: the final response (accepted or
// refused), each piece of data, and the end. All three run on the thread that
// drives the transfer, one at a time.
class StreamDL {
 public:
  StreamDL(JobPtr forJob, std::filesystem::path outDir, std::string webPageMeans, std::string requested)
      : job(std::move(forJob)), dir(std::move(outDir)), htmlMeans(std::move(webPageMeans)),
        requestedUrl(std::move(requested)) {}

  // False refuses the response, which stops the transfer.
  bool responseReceived(long status, const ResponseHeaders& headers, std::int64_t length) {
    if (status > 399) {
      failure = statusMessage(status);
      return false;
    }
    if (lowerAscii(headers.get("content-type")).starts_with("text/html")) {
      html = true;
      failure = htmlMeans;
      return false;
    }
    const std::string name = safeName(suggestedName(headers));
    const std::filesystem::path finalPath = uniqueURL(dir, stemOf(name), extensionOf(name));
    std::filesystem::path workDir;
    try {
      workDir = ensurePartsFolder(dir);
    } catch (const PartsFolderError& e) {
      failure = e.what();
      return false;
    }
    const std::filesystem::path partPath = workDir / (finalPath.filename().string() + "." + job->id + ".part");
    UniqueFd file(::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) {
      failure = "Can't write to " + withoutTrailingSeparator(dir) + ".";
      return false;
    }
    fh = std::move(file);
    part = partPath;
    final = finalPath;
    expected = length;
    set(*job, {.stage = "Downloading", .title = stemOf(finalPath.filename().string())});
    return true;
  }

  // False stops the transfer.
  bool dataReceived(const char* data, size_t size) {
    if (locked([&] { return job->cancelled; })) return false;
    if (fh) {
      if (const int error = writeAll(fh, data, size); error != 0) {
        failure = "Writing the file failed: " + std::string(std::strerror(error));
        return false;
      }
    }
    got += static_cast<std::int64_t>(size);
    const auto now = Clock::now();
    if (!lastPub || now - *lastPub > PUBLISH_EVERY) {
      lastPub = now;
      if (expected > 0)
        set(*job, {.stage = "Downloading", .percent = static_cast<double>(got) / static_cast<double>(expected) * 100});
      else
        set(*job, {.stage = "Downloading " + decimalSize(got), .percent = 0});
    }
    return true;
  }

  void completed(CURLcode error) {
    fh.reset();
    if (!failure && error != CURLE_OK && !locked([&] { return job->cancelled; }))
      failure = "The download stopped: " + curlDescription(error);
  }

  const JobPtr job;
  const std::filesystem::path dir;
  const std::string htmlMeans;
  UniqueFd fh;
  std::optional<std::filesystem::path> part;
  std::optional<std::filesystem::path> final;
  std::int64_t expected = 0;
  std::int64_t got = 0;
  std::optional<Clock::time_point> lastPub;
  std::optional<std::string> failure;
  bool html = false;

 private:
  // The suggested name: Content-Disposition's, else the last path segment of
  // the URL the transfer was asked for (before redirects), else "download".
  std::string suggestedName(const ResponseHeaders& headers) const {
    if (auto name = dispositionFileName(headers.get("content-disposition"))) return *name;
    if (const auto url = parseLink(requestedUrl)) {
      if (std::string last = lastPathSegment(*url); !last.empty()) return last;
    }
    return "download";
  }

  const std::string requestedUrl;
};

// What the cancel endpoint holds in job->task: it stops the transfer from any
// thread. cancel() only sets a flag and wakes the transfer's poll, so it
// returns at once; the thread driving the transfer does the rest.
class TransferStop final : public Cancellable {
 public:
  explicit TransferStop(CURLM* multi) : multi_(multi) {}

  void cancel() noexcept override {
    stopped_ = true;
    std::lock_guard guard(mutex_);
    // curl_multi_wakeup is the one multi call that is safe from another thread.
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }
  bool stopped() const { return stopped_; }
  // Called before the multi handle is freed; a later cancel() does nothing.
  void detach() {
    std::lock_guard guard(mutex_);
    multi_ = nullptr;
  }

 private:
  std::atomic<bool> stopped_ = false;
  std::mutex mutex_;  // guards multi_ only, never held for long
  CURLM* multi_;
};

// The curl side of one transfer: callbacks that feed StreamDL its events.
// Not movable: curl holds `this` in its callback data.
class Transfer {
 public:
  Transfer(StreamDL& receiver, TransferStop& stop) : receiver_(receiver), stop_(stop) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void attach(CURL* handle) {
    handle_ = handle;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  }

 private:
  // Returning fewer bytes than given makes curl stop with CURLE_WRITE_ERROR,
  // which is how a refused response or a cancel ends the transfer.
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    if (t.answered_) return bytes;  // trailers after the response was taken
    if (t.stop_.stopped()) return 0;
    if (!t.headers_.add(std::string_view(data, bytes))) return bytes;
    long status = 0;
    curl_easy_getinfo(t.handle_, CURLINFO_RESPONSE_CODE, &status);
    // Interim answers and redirects curl is about to follow are not the response.
    if (status < 200 || t.headers_.isRedirect(status)) return bytes;
    t.answered_ = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return t.receiver_.responseReceived(status, t.headers_, length) ? bytes : 0;
  }

  static size_t onData(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    if (t.stop_.stopped()) return 0;
    return t.receiver_.dataReceived(data, size * count) ? size * count : 0;
  }

  StreamDL& receiver_;
  TransferStop& stop_;
  CURL* handle_ = nullptr;
  ResponseHeaders headers_;
  bool answered_ = false;
};

// Drives the transfer until it ends or is stopped; returns curl's outcome.
CURLcode runTransfer(CURLM* multi, CURL* handle, const TransferStop& stop) {
  curl_multi_add_handle(multi, handle);
  CURLcode result = CURLE_OK;
  for (;;) {
    if (stop.stopped()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
      break;
    }
    // Waits for the socket, curl's own timers, or curl_multi_wakeup from cancel().
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(multi, handle);
  return result;
}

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

}  // namespace

std::filesystem::path download(const JobPtr& job, const std::string& url, const std::string& htmlMeans,
                               const std::map<std::string, std::string>& headers) {
  return downloadWithIdleTimeout(job, url, htmlMeans, headers, DOWNLOAD_IDLE_TIMEOUT);
}

std::filesystem::path downloadWithIdleTimeout(const JobPtr& job, const std::string& url,
                                              const std::string& htmlMeans,
                                              const std::map<std::string, std::string>& headers,
                                              std::chrono::milliseconds idle) {
  StreamDL receiver(job, job->outDir, htmlMeans, url);

  CurlMulti multi(curl_multi_init());
  if (!multi) throw std::runtime_error("libcurl could not start a transfer");
  CurlEasy handle = newEasy(url);
  const CurlList lines = headerLines(requestHeaders(headers));
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, lines.get());
  setIdleTimeout(handle.get(), idle);
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, TRANSFER_LIMIT_SECONDS);
  curl_easy_setopt(handle.get(), CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);

  auto stop = std::make_shared<TransferStop>(multi.get());
  Transfer transfer(receiver, *stop);
  transfer.attach(handle.get());
  locked([&] { job->task = stop; });
  set(*job, {.stage = "Connecting"});
  // A cancel that came before the task was stored is seen by the first data event.
  receiver.completed(runTransfer(multi.get(), handle.get(), *stop));
  stop->detach();

  if (locked([&] { return job->cancelled; })) throw AcquireError("Cancelled");
  if (receiver.failure) throw AcquireError(*receiver.failure);
  if (receiver.part && receiver.final) {
    // The name chosen when the response came may have been taken since; the
    // move claims a free one without ever replacing an entry.
    const std::string finalName = receiver.final->filename().string();
    return moveToUnique(*receiver.part, receiver.final->parent_path(), stemOf(finalName), extensionOf(finalName));
  }
  throw AcquireError("Nothing was downloaded.");
}

}  // namespace tavro
