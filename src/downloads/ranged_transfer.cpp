#include "downloads/ranged_transfer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "base/naming.h"
#include "base/write_all.h"
#include "downloads/content_range.h"
#include "links/url_text.h"

namespace tavro {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a single request may run.
constexpr long TRANSFER_LIMIT_SECONDS = 86400;
// How much one receive may take. libcurl's default of 16 KiB costs a write, a
// cancel check and a trip through the callbacks for every 16 KiB of a file that
// may be many gigabytes; the curl tool itself reads 100 KiB at a time.
constexpr long RECEIVE_BUFFER_BYTES = 256 * 1024;
// A connection that finished its range takes half of the largest range still
// being fetched, when that half is at least this big.
constexpr std::int64_t SMALLEST_TAKEN_HALF = 1024 * 1024;

// What the cancel endpoint holds in job->task: it stops every connection from
// any thread. cancel() only sets a flag and wakes the transfer's poll, so it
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

// The validator range requests are checked against: a strong ETag, else
// Last-Modified (a weak ETag never satisfies If-Range).
std::string validatorOf(const ResponseHeaders& headers) {
  std::string etag = headers.get("etag");
  if (!etag.empty() && !etag.starts_with("W/")) return etag;
  return headers.get("last-modified");
}

// Bytes [from, to) of the file; `to` is -1 while the length is unknown.
struct Span {
  std::int64_t from = 0;
  std::int64_t to = -1;
};

// How a request ended, as far as the transfer is concerned.
enum class Verdict { running, rangeDone, broke, refused, startOver, fatal };

// No server could be reached at all, as opposed to a transfer that broke off.
bool unreachable(CURLcode result) {
  return result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
         result == CURLE_COULDNT_RESOLVE_PROXY;
}

class RangedTransfer;

// One request: the whole file from the start, or one range of it. Not movable:
// curl holds `this` in its callback data.
struct Connection {
  Connection(RangedTransfer& transfer, Span span, bool isRanged, bool isShared, bool isRetry)
      : owner(transfer), pos(span.from), end(span.to), ranged(isRanged), shared(isShared), retry(isRetry) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  RangedTransfer& owner;
  CurlEasy easy;
  CurlList lines;
  std::int64_t pos;   // where the next byte goes
  std::int64_t end;   // where this connection stops; lowered when another takes half
  const bool ranged;  // asked for a range with If-Range
  const bool shared;  // a range of a file fetched over several connections: a refusal only ends it
  const bool retry;   // opened after a break: data on it counts as recovery
  ResponseHeaders headers;
  bool answered = false;
  Verdict verdict = Verdict::running;
  std::string message;  // why it broke
};

class RangedTransfer {
 public:
  RangedTransfer(JobPtr job, const TransferRequest& request, TransferSink& sink)
      : job_(std::move(job)), request_(request), sink_(sink), multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("libcurl could not start a transfer");
    // Each range on a connection of its own: servers limit speed per connection.
    curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    stop_ = std::make_shared<TransferStop>(multi_.get());
    if (request_.resumeFrom) continueFrom(*request_.resumeFrom);
  }
  RangedTransfer(const RangedTransfer&) = delete;
  RangedTransfer& operator=(const RangedTransfer&) = delete;
  ~RangedTransfer() {
    stop_->detach();
    dropConnections();
  }

  std::optional<std::string> run() {
    // A cancel that lands before the task is stored is seen here.
    if (!locked([&] {
          if (job_->cancelled) return false;
          job_->task = stop_;
          return true;
        }))
      return std::nullopt;
    set(*job_, {.stage = "Connecting"});
    for (;;) {
      if (stop_->stopped() || fatal_) break;
      if (resetWanted_) resetToZero();
      if (fatal_) break;
      if (live_.empty() && !fresh_ && open_.empty()) break;  // the whole file is on disk
      const auto now = Clock::now();
      if (!launchWhatCan(now)) break;
      int running = 0;
      if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
        fatal_ = "The download stopped: " + curlDescription(CURLE_FAILED_INIT);
        break;
      }
      settleFinished();
      if (live_.empty() && !fresh_ && open_.empty()) continue;  // done: no wait for the poll
      if (resetWanted_ || fatal_) continue;
      // What the finished requests made room for opens now: curl's timer for a
      // new request ends the poll below at once.
      if (!launchWhatCan(Clock::now())) break;
      int timeout = 1000;
      if (now < notBefore_ && (fresh_ || !open_.empty())) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(notBefore_ - now).count() + 1;
        timeout = static_cast<int>(std::min<long long>(timeout, wait));
      }
      // Waits for the sockets, curl's own timers, a pause's end, or cancel().
      curl_multi_poll(multi_.get(), nullptr, 0, timeout, nullptr);
    }
    stop_->detach();
    dropConnections();
    reportLeftOver();
    if (stop_->stopped() || locked([&] { return job_->cancelled; })) return std::nullopt;
    return fatal_;
  }

 private:
  // Starts with what the part file holds: the gaps wait as ranges, asked one
  // at a time until an answer shows the server still has the same file.
  void continueFrom(const PartState& state) {
    fresh_ = false;
    continued_ = true;
    resumable_ = true;
    servesRanges_ = true;
    length_ = state.length;
    validator_ = state.validator;
    for (const ByteSpan& span : state.onDisk) done_.add(span);
    const auto gaps = done_.missing(length_);
    for (auto gap = gaps.rbegin(); gap != gaps.rend(); ++gap) open_.push_back({gap->from, gap->to});
    parallel_ = length_ >= PARALLEL_FROM_BYTES;
    cap_ = 1;
  }

  void reportLeftOver() {
    if (!resumable_ || !servesRanges_ || done_.empty() || !sink_.partFile()) return;
    if (done_.missing(length_).empty()) return;  // the whole file
    sink_.leftOver({.validator = validator_, .length = length_, .onDisk = done_.spans()});
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto& c = *static_cast<Connection*>(self);
    const size_t bytes = size * count;
    if (c.answered) return bytes;  // trailers after the answer was taken
    if (c.owner.stop_->stopped()) return 0;
    if (!c.headers.add(std::string_view(data, bytes))) return bytes;
    long status = 0;
    curl_easy_getinfo(c.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Interim answers and redirects curl is about to follow are not the answer.
    if (status < 200 || c.headers.isRedirect(status)) return bytes;
    c.answered = true;
    // Fewer bytes than given make curl stop this request with CURLE_WRITE_ERROR.
    return c.owner.answered(c, status) ? bytes : 0;
  }

  static size_t onData(char* data, size_t size, size_t count, void* self) {
    auto& c = *static_cast<Connection*>(self);
    if (c.owner.stop_->stopped()) return 0;
    return c.owner.received(c, data, size * count);
  }

  // Decides on an answer's status and fields; false stops the request.
  bool answered(Connection& c, long status) {
    if (status > 399) {
      if (c.shared && (status == 429 || status == 403 || status == 503)) {
        // The server wants fewer connections, or still counts one that just closed.
        c.verdict = Verdict::refused;
        c.message = statusMessage(status);
      } else if (c.ranged && status == 416) {
        wantStartOver(c);
      } else if (status == 429 || status >= 500) {
        c.verdict = Verdict::broke;
        c.message = statusMessage(status);
      } else {
        c.verdict = Verdict::fatal;
        fatal_ = statusMessage(status);
      }
      return false;
    }
    if (!c.ranged) return acceptWhole(c);
    // A range answer must be the same file, from the asked offset.
    if (status == 206 && validatorOf(c.headers) == validator_) {
      const auto range = parseContentRange(c.headers.get("content-range"));
      if (range && range->first == c.pos && range->total == length_) {
        if (continued_ && !confirmed_) {
          // The same file: the other gaps may open now.
          confirmed_ = true;
          cap_ = parallel_ ? MAX_CONNECTIONS : 1;
        }
        return true;
      }
    }
    wantStartOver(c);
    return false;
  }

  bool acceptWhole(Connection& c) {
    curl_off_t length = -1;
    curl_easy_getinfo(c.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const char* finalUrl = nullptr;
    curl_easy_getinfo(c.easy.get(), CURLINFO_EFFECTIVE_URL, &finalUrl);
    if (auto refusal = sink_.accept(c.headers, length, finalUrl != nullptr ? finalUrl : request_.url)) {
      c.verdict = Verdict::fatal;
      fatal_ = std::move(refusal);
      return false;
    }
    fresh_ = false;
    length_ = length;
    validator_ = validatorOf(c.headers);
    resumable_ = !validator_.empty() && length_ > 0;
    servesRanges_ = lowerAscii(c.headers.get("accept-ranges")).find("bytes") != std::string::npos;
    const bool parallel = resumable_ && servesRanges_ && !singleOnly_ && length_ >= PARALLEL_FROM_BYTES;
    c.end = length_;
    if (parallel) {
      // Equal shares at first; finished connections then take halves of the rest.
      const std::int64_t share = length_ / MAX_CONNECTIONS;
      c.end = share;
      for (int i = MAX_CONNECTIONS - 1; i >= 1; --i)
        open_.push_back({share * i, i == MAX_CONNECTIONS - 1 ? length_ : share * (i + 1)});
      parallel_ = true;
    }
    return true;
  }

  size_t received(Connection& c, const char* data, size_t size) {
    if (c.verdict != Verdict::running) return 0;
    size_t useful = size;
    if (c.end >= 0) useful = static_cast<size_t>(std::clamp<std::int64_t>(c.end - c.pos, 0, static_cast<std::int64_t>(size)));
    if (useful > 0) {
      if (const int error = writeAllAt(sink_.partFile(), data, useful, c.pos); error != 0) {
        c.verdict = Verdict::fatal;
        fatal_ = "Writing the file failed: " + std::string(std::strerror(error));
        return 0;
      }
      done_.add({c.pos, c.pos + static_cast<std::int64_t>(useful)});
      c.pos += static_cast<std::int64_t>(useful);
      // A retried request that gets further than the transfer ever was recovers it.
      if (c.retry && done_.total() > furthest_) rounds_ = 0;
      sink_.progress(done_.total(), length_);
    }
    if (c.end >= 0 && c.pos >= c.end) c.verdict = Verdict::rangeDone;
    // Bytes past this connection's end belong to another one: stop here.
    return useful == size ? size : 0;
  }

  void wantStartOver(Connection& c) {
    c.verdict = Verdict::startOver;
    if (resetWanted_) return;
    // A part file from an earlier job that no longer matches is simply not
    // continued: this job's own file starts as any new one does.
    if (continued_ && !confirmed_) {
      resetWanted_ = true;
      return;
    }
    if (++restarts_ > static_cast<int>(request_.retryPauses.size())) {
      fatal_ = lastFailure_.value_or("The download stopped: the file changed on the server while it was downloading.");
      return;
    }
    // Never a file mixed from two versions: from zero, on one connection.
    singleOnly_ = true;
    resetWanted_ = true;
  }

  // Opens what may open now: the whole file after a start, ranges nobody
  // fetches, or half of the largest range when a connection is free.
  bool launchWhatCan(Clock::time_point now) {
    if (now < notBefore_) return true;
    if (fresh_) return !live_.empty() || launch({0, -1}, false);
    while (live_.size() < static_cast<std::size_t>(cap_) && !open_.empty()) {
      const Span span = open_.back();
      open_.pop_back();
      if (!launch(span, true)) return false;
    }
    if (parallel_ && live_.size() < static_cast<std::size_t>(cap_) && open_.empty()) {
      Connection* largest = nullptr;
      for (const auto& c : live_)
        if (c->answered && c->verdict == Verdict::running && c->end >= 0 &&
            (largest == nullptr || c->end - c->pos > largest->end - largest->pos))
          largest = c.get();
      if (largest != nullptr && largest->end - largest->pos >= 2 * SMALLEST_TAKEN_HALF) {
        const std::int64_t middle = largest->pos + (largest->end - largest->pos) / 2;
        const Span half{middle, largest->end};
        largest->end = middle;
        return launch(half, true);
      }
    }
    return true;
  }

  // Starts one request; false when the job was cancelled meanwhile.
  bool launch(Span span, bool ranged) {
    if (stop_->stopped() || locked([&] { return job_->cancelled; })) return false;
    const bool shared = ranged && parallel_ && (!continued_ || confirmed_);
    auto c = std::make_unique<Connection>(*this, span, ranged, shared, rounds_ > 0);
    c->easy = newEasy(request_.url);
    CURL* h = c->easy.get();
    HeaderList headers = request_.headers;
    if (ranged) {
      headers.emplace_back("Range", "bytes=" + std::to_string(span.from) + "-" + std::to_string(span.to - 1));
      headers.emplace_back("If-Range", validator_);
    }
    c->lines = headerLines(headers);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, c->lines.get());
    setIdleTimeout(h, request_.idle);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, TRANSFER_LIMIT_SECONDS);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &RangedTransfer::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, c.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &RangedTransfer::onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, c.get());
    curl_easy_setopt(h, CURLOPT_PRIVATE, c.get());
    curl_multi_add_handle(multi_.get(), h);
    live_.push_back(std::move(c));
    return true;
  }

  void settleFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto found = std::find_if(live_.begin(), live_.end(),
                                      [&](const auto& c) { return c->easy.get() == message->easy_handle; });
      if (found == live_.end()) continue;
      settle(**found, message->data.result);
      curl_multi_remove_handle(multi_.get(), (*found)->easy.get());
      live_.erase(found);
    }
  }

  void settle(Connection& c, CURLcode result) {
    switch (c.verdict) {
      case Verdict::running:
        // curl ended the request itself: complete, or cut short.
        if (result == CURLE_OK && (c.end < 0 || c.pos >= c.end)) return;
        if (fresh_ && unreachable(result)) {
          // Nothing answers at that address: no transfer began that a retry could continue.
          fatal_ = "The download stopped: " + curlDescription(result);
          return;
        }
        broke(c, "The download stopped: " + curlDescription(result == CURLE_OK ? CURLE_PARTIAL_FILE : result));
        return;
      case Verdict::broke:
        broke(c, c.message);
        return;
      case Verdict::refused:
        if (live_.size() > 1) {
          // The server wants fewer connections: the ones that work carry on.
          open_.push_back({c.pos, c.end});
          cap_ = static_cast<int>(live_.size()) - 1;
          return;
        }
        // Nobody is left to carry on: ask again after a pause, as after a break.
        broke(c, c.message);
        return;
      case Verdict::rangeDone:
      case Verdict::startOver:
      case Verdict::fatal:
        return;
    }
  }

  // A request broke off: its bytes stay, its rest waits for a retry.
  void broke(const Connection& c, const std::string& message) {
    lastFailure_ = message;
    furthest_ = std::max(furthest_, done_.total());
    if (fresh_) {
      // No file was taken yet: the retry asks again from the start.
    } else if (resumable_) {
      open_.push_back({c.pos, c.end});
    } else {
      resetWanted_ = true;  // nothing to check a range against
    }
    const auto now = Clock::now();
    if (now < notBefore_) return;  // one pause serves every break that falls in it
    if (rounds_ >= request_.retryPauses.size()) {
      fatal_ = message;
      return;
    }
    notBefore_ = now + request_.retryPauses[rounds_++];
  }

  // Back to an empty part file and one request for the whole file.
  void resetToZero() {
    dropConnections();
    resetWanted_ = false;
    open_.clear();
    fresh_ = true;
    parallel_ = false;
    cap_ = MAX_CONNECTIONS;
    done_.clear();
    if (continued_) {
      continued_ = false;
      servesRanges_ = false;
      resumable_ = false;
      sink_.releaseContinued();
    }
    if (sink_.partFile() && ::ftruncate(sink_.partFile().get(), 0) != 0)
      fatal_ = "Writing the file failed: " + std::string(std::strerror(errno));
  }

  void dropConnections() {
    for (const auto& c : live_) curl_multi_remove_handle(multi_.get(), c->easy.get());
    live_.clear();
  }

  const JobPtr job_;
  const TransferRequest& request_;
  TransferSink& sink_;
  CurlMulti multi_;
  std::shared_ptr<TransferStop> stop_;
  std::vector<std::unique_ptr<Connection>> live_;
  std::vector<Span> open_;       // ranges nobody fetches right now
  bool fresh_ = true;            // the next request is for the whole file
  bool resetWanted_ = false;     // drop everything and start from zero
  bool singleOnly_ = false;      // after a start over: one connection
  bool resumable_ = false;       // a validator and a length: ranges can continue it
  bool parallel_ = false;
  bool servesRanges_ = false;    // the server answers range requests
  bool continued_ = false;       // the part file came from an earlier job
  bool confirmed_ = false;       // a range answer showed it is still the same file
  int cap_ = MAX_CONNECTIONS;
  std::int64_t length_ = -1;
  std::string validator_;
  ByteRanges done_;              // what is on disk, exactly
  std::size_t rounds_ = 0;       // pauses used since a retried request last got further
  std::int64_t furthest_ = 0;    // the most bytes on disk when a request broke
  int restarts_ = 0;
  Clock::time_point notBefore_{};
  std::optional<std::string> lastFailure_;
  std::optional<std::string> fatal_;
};

}  // namespace

std::string statusMessage(long status) {
  if (status == 404) return "That file isn't there any more (404).";
  if (status == 401 || status == 403)
    return "That link isn't public, or it has expired (" + std::to_string(status) + ").";
  return "The server said " + std::to_string(status) + ".";
}

std::optional<std::string> runRangedTransfer(const JobPtr& job, const TransferRequest& request, TransferSink& sink) {
  RangedTransfer transfer(job, request, sink);
  return transfer.run();
}

}  // namespace tavro
