#include "downloads/ranged_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/write_all.h"
#include "downloads/answer_rules.h"
#include "downloads/fetch.h"
#include "downloads/pace_watch.h"
#include "downloads/range_plan.h"
#include "downloads/retry_after.h"
#include "downloads/retry_clock.h"

namespace tavro {

namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer looks at the time while it waits: it shows progress
// then, pauses and stalls included, and the job's stage shows it at most as often.
constexpr int TICK_MS = 250;

// The job's first request brought no answer at all in time.
const char* const NO_ANSWER = "The server didn't answer.";
// A request brought too little for too long.
const char* const TOO_SLOW = "The download stopped: the server sent less than 1 KB a second.";

// A connection that finished its range takes half of the largest range still
// being fetched, when that half is at least this big.
constexpr std::int64_t SMALLEST_TAKEN_HALF = 1024 * 1024;
// A connection added by growth takes half of the largest range, never less than this.
constexpr std::int64_t SMALLEST_GROWTH_HALF = SMALLEST_SHARE;
// The total rate is measured over windows at least this long in which the
// count of requests running stays the same and that end with all of them
// delivering. A window starts when the count changes, so that it holds what
// new connections bring first: some servers let a new connection's first
// second's worth go at once, and a window that began after that would see
// only their pause.
constexpr auto GROWTH_WINDOW = std::chrono::milliseconds(200);
// A connection opened to take over bytes pays only when they would take
// longer than this on the connection holding them: about what a new
// connection needs before it delivers at full pace.
constexpr auto TAKE_OVER_FROM = std::chrono::milliseconds(500);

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

// How a request ended, as far as the transfer is concerned.
enum class Verdict {
  running,
  rangeDone,  // wrote all it held
  declined,   // added to share another's range, which the server's ranges cannot do
  broke,
  refused,
  startOver,
  fatal,
};

// No server could be reached at all, as opposed to a transfer that broke off.
bool unreachable(CURLcode result) {
  return result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
         result == CURLE_COULDNT_RESOLVE_PROXY;
}

// A redirect curl could not follow (no usable Location, another scheme, a
// loop) ended the request: that redirect is the answer.
bool unfollowed(long status, CURLcode result) {
  return status >= 300 && status <= 399 &&
         (result == CURLE_OK || result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_URL_MALFORMAT ||
          result == CURLE_TOO_MANY_REDIRECTS);
}

// Where the part file's bytes come from.
enum class Origin {
  thisJob,
  earlierJob,           // continued from an earlier job; the server has not yet shown it has the same file
  earlierJobConfirmed,  // continued, and a range answer showed the same file
};

// One request as the transfer sees it.
struct LiveRequest {
  RequestId id = 0;
  bool ranged = false;   // asked for a range, else the whole file
  bool shared = false;   // one of several connections: a refusal only ends it
  bool retry = false;    // opened after a break: data on it counts as recovery
  bool first = false;    // the job's first request
  bool delivering = false;  // bytes came on it
  std::int64_t at = 0;   // where the answer's next byte belongs
  Clock::time_point opened;
  Clock::time_point heardFrom;  // when bytes last came
  PaceWatch pace{std::chrono::seconds(30), Clock::time_point()};
  Verdict verdict = Verdict::running;
  std::string message;   // why it broke
  std::optional<std::chrono::milliseconds> serverPause;  // the pause its answer asked for (Retry-After)
  std::unique_ptr<Fetch> fetch;
};

// Joins the range plan, the connection budget, the retry clock and the answer
// rules over one multi handle, and turns what the requests report into what
// happens next.
class RangedTransfer final : public FetchEvents {
 public:
  RangedTransfer(JobPtr job, const TransferRequest& request, TransferSink& sink)
      : job_(std::move(job)), request_(request), sink_(sink), multi_(newMulti()),
        hosts_(request.hosts != nullptr ? *request.hosts : ownHosts_), seat_(hosts_),
        host_(HostConnections::originOf(request.url)), known_(hosts_.startFor(host_)),
        budget_(known_.ceiling), growth_(known_.connections, known_.ceiling), clock_(request.retryPauses) {
    // Each range on a connection of its own: servers limit speed per connection.
    curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    stop_ = std::make_shared<TransferStop>(multi_.get());
    if (request_.resumeFrom) continueFrom(*request_.resumeFrom);
  }
  RangedTransfer(const RangedTransfer&) = delete;
  RangedTransfer& operator=(const RangedTransfer&) = delete;
  ~RangedTransfer() override {
    stop_->detach();
    live_.clear();
  }

  TransferOutcome run() {
    // A cancel that lands before the task is stored is seen here.
    if (!locked([&] {
          if (job_->cancelled) return false;
          job_->task = stop_;
          return true;
        }))
      return {.ending = TransferOutcome::Ending::cancelled};
    set(*job_, {.stage = "Connecting"});
    for (;;) {
      if (stop_->stopped() || failure_) break;
      if (startOverWanted_) startOver();
      if (failure_ || complete()) break;
      const auto now = Clock::now();
      if (!openWhatCan(now)) break;
      int running = 0;
      if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
        failure_ = "The download stopped: " + curlDescription(CURLE_FAILED_INIT);
        break;
      }
      settleFinished();
      dropOvertaken();
      settleRefusal();
      giveBack();
      watchPace(Clock::now());
      watchGrowth(Clock::now());
      if (complete() || startOverWanted_ || failure_) continue;  // no wait for the poll
      // What the finished requests made room for opens now: curl's timer for a
      // new request ends the poll below at once.
      if (!openWhatCan(Clock::now())) break;
      showProgress();
      int timeout = TICK_MS;
      if (clock_.paused(now) && (plan_.wantsWhole() || plan_.hasWaiting())) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.pauseEnds() - now).count() + 1;
        timeout = static_cast<int>(std::min<long long>(timeout, wait));
      }
      // Waits for the sockets, curl's own timers, a pause's end, or cancel().
      curl_multi_poll(multi_.get(), nullptr, 0, timeout, nullptr);
    }
    stop_->detach();
    live_.clear();
    seat_.hold(0);
    if (growth_.stoppedEarly()) hosts_.settled(host_, growth_.target());
    if (!failure_ && complete()) checkWhole();
    reportLeftOver();
    if (stop_->stopped() || locked([&] { return job_->cancelled; })) return {.ending = TransferOutcome::Ending::cancelled};
    if (failure_) return {.ending = TransferOutcome::Ending::failed, .message = *failure_, .noRoom = noRoom_};
    return {.ending = TransferOutcome::Ending::done};
  }

  bool stopped() const override { return stop_->stopped(); }

  // Decides on an answer's status and fields; false stops the request.
  bool answered(Fetch& fetch, long status) override {
    LiveRequest& r = find(fetch.id());
    const Judgement judgement = judgeAnswer(
        {.ranged = r.ranged,
         .from = r.at,
         .validator = validator_,
         .fields = fields_,
         .length = plan_.length(),
         .shared = r.shared},
        {.status = status, .headers = fetch.headers(), .announced = fetch.announcedLength()});
    if (judgement.encoded) {
      // One connection, no ranges, no record, from now on.
      encoded_ = true;
      budget_.stayOnOne();
    }
    if (judgement.meaning != Meaning::range && plan_.tentative(r.id)) return decline(r, judgement);
    switch (judgement.meaning) {
      case Meaning::whole:
        return takeWhole(r, judgement.file);
      case Meaning::range:
        if (origin_ == Origin::earlierJob) {
          // The same file: the other gaps may open now.
          origin_ = Origin::earlierJobConfirmed;
          budget_.confirmed();
        }
        shown_ = true;
        // The server took this one with the others answered: that many work.
        mostAccepted_ = std::max(mostAccepted_, answeredRunning());
        if (plan_.confirm(r.id)) return true;
        r.verdict = Verdict::rangeDone;  // its bytes were written meanwhile
        return false;
      case Meaning::refused:
        r.verdict = Verdict::refused;
        r.message = judgement.message;
        r.serverPause = askedPause(fetch.headers().get("retry-after"), std::chrono::system_clock::now());
        return false;
      case Meaning::broke:
        r.verdict = Verdict::broke;
        r.message = judgement.message;
        r.serverPause = askedPause(fetch.headers().get("retry-after"), std::chrono::system_clock::now());
        return false;
      case Meaning::startOver:
        wantStartOver(r);
        return false;
      case Meaning::failed:
        r.verdict = Verdict::fatal;
        failure_ = judgement.message;
        return false;
    }
    return false;
  }

  std::size_t received(Fetch& fetch, const char* data, std::size_t size) override {
    LiveRequest& r = find(fetch.id());
    if (r.verdict != Verdict::running) return 0;
    const auto now = Clock::now();
    r.pace.received(now, static_cast<std::int64_t>(size));
    if (size > 0) {
      r.heardFrom = now;
      r.delivering = true;
      received_ += static_cast<std::int64_t>(size);
    }
    // What the request racing this one wrote already is passed over.
    const auto passed = static_cast<std::size_t>(plan_.passOver(r.id, r.at, static_cast<std::int64_t>(size)));
    r.at += static_cast<std::int64_t>(passed);
    const auto useful = static_cast<std::size_t>(plan_.accept(r.id, r.at, static_cast<std::int64_t>(size - passed)));
    if (useful > 0) {
      if (const int error = writeAllAt(sink_.partFile(), data + passed, useful, r.at); error != 0) {
        r.verdict = Verdict::fatal;
        failure_ = "Writing the file failed: " + std::string(std::strerror(error));
        if (error == ENOSPC || error == EDQUOT)
          noRoom_ = TransferOutcome::NoRoom{.length = plan_.length(),
                                            .reached = plan_.written().total() + static_cast<std::int64_t>(useful)};
        return 0;
      }
      plan_.wrote(r.id, r.at, static_cast<std::int64_t>(useful));
      r.at += static_cast<std::int64_t>(useful);
      // A retry earns the pauses back only once it brings a usable pace.
      clock_.progressed(r.retry && r.pace.usable(), plan_.written().total());
      sink_.progress(plan_.written().total(), plan_.length());
    }
    if (plan_.finished(r.id)) r.verdict = Verdict::rangeDone;
    // Bytes past this request's claim belong to another one: stop here.
    return passed + useful == size ? size : 0;
  }

 private:
  // Starts with what the part file holds: the gaps wait as ranges, asked one
  // at a time until an answer shows the server still has the same file.
  void continueFrom(const PartState& state) {
    origin_ = Origin::earlierJob;
    servesRanges_ = true;
    validator_ = state.validator;
    plan_.resume(state.length, state.onDisk);
    budget_.continuing(state.length);
  }

  // A validator and a length, and no encoded answer: ranges can continue the file.
  bool resumable() const { return !encoded_ && !validator_.empty() && plan_.length() > 0; }

  // The whole file is on disk, or the whole answer of unknown length ended.
  bool complete() const { return live_.empty() && !plan_.wantsWhole() && !plan_.hasWaiting(); }

  void reportLeftOver() {
    if (!resumable() || !servesRanges_ || plan_.written().empty() || !sink_.partFile()) return;
    if (plan_.written().missing(plan_.length()).empty()) return;  // the whole file
    sink_.leftOver({.validator = validator_, .length = plan_.length(), .onDisk = plan_.written().spans()});
  }

  bool takeWhole(LiveRequest& r, const FileFacts& file) {
    const Fetch& fetch = *r.fetch;
    if (auto refusal = sink_.accept(fetch.headers(), fetch.finalUrl(request_.url), file.length)) {
      r.verdict = Verdict::fatal;
      failure_ = std::move(refusal);
      return false;
    }
    validator_ = file.validator;
    fields_ = file.fields;
    servesRanges_ = file.servesRanges;
    budget_.fileTaken(!encoded_ && !validator_.empty() && file.length > 0 && servesRanges_, file.length);
    // The shares are offered once growth wants more than this one connection.
    plan_.takeWhole(r.id, file.length, file.end, 1);
    wholeId_ = r.id;
    shown_ = true;
    return true;
  }

  // The part file holds the whole file: every byte of a known length written,
  // and nothing past it.
  void checkWhole() {
    const std::int64_t length = plan_.length();
    if (length < 0) return;  // curl saw the answer end where it said it would
    struct stat info {};
    if (!plan_.written().missing(length).empty() || ::fstat(sink_.partFile().get(), &info) != 0 ||
        info.st_size != length)
      failure_ = "The download stopped: the file on disk has " + std::to_string(info.st_size) + " bytes, not the " +
                 std::to_string(length) + " the server announced.";
  }

  // An added request that was not answered with its range ends without having
  // taken anything: the request holding those bytes carries on. Whatever the
  // server meant (a refusal, an expired address, ranges it ignores or gets
  // wrong), one connection already fetches them.
  bool decline(LiveRequest& r, const Judgement& judgement) {
    if (judgement.meaning == Meaning::startOver) {
      // Ranges this server ignores, gets wrong or encodes: no more added requests.
      budget_.stayOnOne();
      r.verdict = Verdict::declined;
    } else {
      // A refusal (429, 403, 503) tells the server's limit; any other answer
      // only that this request failed.
      r.verdict = judgement.meaning == Meaning::refused ? Verdict::refused : Verdict::broke;
    }
    return false;
  }

  void wantStartOver(LiveRequest& r) {
    r.verdict = Verdict::startOver;
    if (startOverWanted_) return;
    // A part file from an earlier job that no longer matches is simply not
    // continued: this job's own file starts as any new one does.
    if (origin_ == Origin::earlierJob) {
      startOverWanted_ = true;
      return;
    }
    if (auto failure = clock_.startOver()) {
      failure_ = std::move(failure);
      return;
    }
    // Never a file mixed from two versions: from zero, on one connection.
    budget_.stayOnOne();
    startOverWanted_ = true;
  }

  // Opens what may open now: the whole file after a start, ranges nobody
  // holds, the first request's shares, or half of the largest range when a
  // connection is free. False when the job was cancelled meanwhile.
  bool openWhatCan(Clock::time_point now) {
    if (clock_.paused(now)) return true;
    if (plan_.wantsWhole()) {
      if (!live_.empty()) return true;
      if (cancelled()) return false;
      // Even the first request waits while the other transfers hold all the
      // connections: they give some back as soon as they see this one's seat.
      if (!seat_.mayAdd(0)) return true;
      const RequestId id = nextId_++;
      plan_.claimWhole(id);
      open(id, std::nullopt);  // the whole file
      return true;
    }
    while (plan_.hasWaiting() && mayOpenOne()) {
      if (cancelled()) return false;
      const RequestId id = nextId_++;
      if (const auto span = plan_.claimWaiting(id)) open(id, *span);
    }
    while (budget_.splits() && plan_.hasShares() && mayOpenOne()) {
      if (cancelled()) return false;
      const RequestId id = nextId_++;
      if (const auto share = plan_.claimShare(id)) open(id, *share);
    }
    while (budget_.splits() && !plan_.hasWaiting() && !plan_.hasShares() && mayOpenOne()) {
      if (cancelled()) return false;
      // Below the most that ran at once, a connection replaces one that
      // finished; at it, growth adds one.
      const bool replaces = live_.size() < mostAtOnce_;
      const RequestId id = nextId_++;
      const std::int64_t smallest = std::max(replaces ? SMALLEST_TAKEN_HALF : SMALLEST_GROWTH_HALF, takeOverBytes());
      if (const auto half = plan_.claimHalf(id, smallest)) {
        open(id, *half);
        continue;
      }
      if (!replaces) break;
      // A range is raced only once it has gone quiet: a range that still
      // delivers would end before a new connection could bring anything.
      if (const auto quiet = quietest(); quiet && now - quiet->heardFrom >= GROWTH_WINDOW)
        if (const auto rest = plan_.claimRace(id, quiet->id)) open(id, *rest);
      break;
    }
    seat_.hold(static_cast<int>(live_.size()));
    return true;
  }

  // What one connection brings over TAKE_OVER_FROM at the rate measured last;
  // 0 before any window was measured.
  std::int64_t takeOverBytes() const {
    return static_cast<std::int64_t>(perConnection_ * std::chrono::duration<double>(TAKE_OVER_FROM).count());
  }

  // Above the room the other transfers leave (one began while this one held
  // them all), the newest ranges end at once: what they did not fetch waits
  // until there is room again. The total stays within MAX_CONNECTIONS, since
  // a transfer opens even its first request only within what the others leave.
  void giveBack() {
    const auto room = static_cast<std::size_t>(std::max(0, seat_.room()));
    while (live_.size() > room) {
      const auto newest = std::find_if(live_.rbegin(), live_.rend(),
                                       [](const LiveRequest& r) { return r.ranged && r.verdict == Verdict::running; });
      if (newest == live_.rend()) break;
      plan_.release(newest->id);
      live_.erase(std::next(newest).base());
    }
    seat_.hold(static_cast<int>(live_.size()));
  }

  // The budget lets one more request run, and the other transfers leave room
  // for it (counted as held from now).
  bool mayOpenOne() {
    // Until the number that works is known, and for a moment after a refusal:
    // the server may still count a connection that just closed.
    if (refusalPending_ || Clock::now() < addAfter_) return false;
    const int running = static_cast<int>(live_.size());
    return budget_.mayOpen(live_.size()) && seat_.mayAdd(running);
  }

  // Measures the total rate while the count of requests running holds still,
  // lets growth decide, and sets what may run within this transfer's share of
  // the connections and what the other transfers leave.
  void watchGrowth(Clock::time_point now) {
    if (!budget_.splits()) return;
    const auto isRunning = [](const LiveRequest& r) { return r.verdict == Verdict::running; };
    const int running = static_cast<int>(std::count_if(live_.begin(), live_.end(), isRunning));
    const int delivering = static_cast<int>(
        std::count_if(live_.begin(), live_.end(), [&](const LiveRequest& r) { return isRunning(r) && r.delivering; }));
    if (running != windowCount_) {
      windowCount_ = running;
      windowStart_ = now;
      windowBytes_ = received_;
    } else if (now - windowStart_ >= GROWTH_WINDOW && delivering == running) {
      const double seconds = std::chrono::duration<double>(now - windowStart_).count();
      const double rate = static_cast<double>(received_ - windowBytes_) / seconds;
      growth_.measured(running, rate);
      perConnection_ = rate / running;
      windowStart_ = now;
      windowBytes_ = received_;
    }
    budget_.growTo(std::min(growth_.target(), seat_.room()));
    // The first time more than one may run, the whole answer's rest is shared out.
    if (wholeId_ != 0 && budget_.cap() > 1) {
      plan_.offerShares(wholeId_, budget_.cap());
      wholeId_ = 0;
    }
  }

  // The requests answered and running on: the ones the server accepted.
  int answeredRunning() const {
    return static_cast<int>(std::count_if(live_.begin(), live_.end(), [](const LiveRequest& r) {
      return r.verdict == Verdict::running && r.fetch->isAnswered();
    }));
  }

  // A request was refused (429, 403, 503) while others run. Requests asked
  // for alongside it may still be accepted: none is opened, and none is
  // counted, until each of them has its answer (settleRefusal).
  void refusalSeen() {
    refusalPending_ = true;
    addAfter_ = Clock::now() + GROWTH_WINDOW;
  }

  // Once every request asked for before a refusal has its answer, the number
  // that works is the most the server accepted at once: no more than that for
  // the rest of this transfer, for growth, and for later transfers to the
  // host. A refused replacement for a connection that just ended may only
  // mean the server still counted that one, so it never lowers the number
  // below what was accepted.
  void settleRefusal() {
    if (!refusalPending_) return;
    if (std::any_of(live_.begin(), live_.end(),
                    [](const LiveRequest& r) { return r.verdict == Verdict::running && !r.fetch->isAnswered(); }))
      return;
    refusalPending_ = false;
    const int worked = std::max(answeredRunning(), mostAccepted_);
    budget_.refused(worked);
    growth_.refused(worked);
    hosts_.refused(host_, worked);
  }

  // An added request failed before taking anything, other than by a
  // refusal: this transfer adds none beyond the others running now, and its
  // growth ends there; what the host is known for stays as it was.
  void addedFailed() {
    const int others = static_cast<int>(live_.size()) - 1;  // the failed one is still listed
    budget_.refused(others);
    growth_.refused(others);
  }

  // Of the last ranges in flight, the one that has been quiet longest and no
  // other request races yet.
  const LiveRequest* quietest() const {
    const LiveRequest* quiet = nullptr;
    for (const LiveRequest& r : live_) {
      if (r.verdict != Verdict::running || !plan_.raceable(r.id)) continue;
      if (quiet == nullptr || r.heardFrom < quiet->heardFrom) quiet = &r;
    }
    return quiet;
  }

  // A request that lost a race ends, its connection with it, whether or not it
  // still receives anything.
  void dropOvertaken() {
    std::erase_if(live_, [&](const LiveRequest& r) {
      if (!plan_.overtaken(r.id)) return false;
      plan_.drop(r.id);
      return true;
    });
  }

  bool cancelled() const { return stop_->stopped() || locked([&] { return job_->cancelled; }); }

  // Starts request `id` for `span`, or for the whole file.
  void open(RequestId id, std::optional<ByteSpan> span) {
    const auto now = Clock::now();
    LiveRequest r{.id = id,
                  .ranged = span.has_value(),
                  .shared = span.has_value() && budget_.shared(),
                  .retry = clock_.retrying(),
                  .first = id == 1,
                  .at = span ? span->from : 0,
                  .opened = now,
                  .heardFrom = now,
                  .pace = PaceWatch(request_.slowWindow, now)};
    r.fetch = std::make_unique<Fetch>(
        *this, multi_.get(), id,
        FetchSpec{.url = request_.url, .headers = request_.headers, .idle = request_.idle, .range = span, .validator = validator_});
    live_.push_back(std::move(r));
    mostAtOnce_ = std::max(mostAtOnce_, live_.size());
  }

  LiveRequest& find(RequestId id) {
    return *std::find_if(live_.begin(), live_.end(), [&](const LiveRequest& r) { return r.id == id; });
  }

  void settleFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      end(Fetch::of(message->easy_handle).id(), message->data.result);
    }
  }

  // Request `id` is over with `result`: what it did decides what happens next.
  void end(RequestId id, CURLcode result) {
    // Ended already: given back to the other transfers.
    if (std::none_of(live_.begin(), live_.end(), [&](const LiveRequest& r) { return r.id == id; })) return;
    LiveRequest& r = find(id);
    settle(r, result);
    plan_.drop(id);
    std::erase_if(live_, [&](const LiveRequest& r) { return r.id == id; });
  }

  // The job's first request without any answer for the answer wait fails the
  // job; any other request that brings too little over the slow window broke.
  void watchPace(Clock::time_point now) {
    std::vector<RequestId> slow;
    for (LiveRequest& r : live_) {
      if (r.verdict != Verdict::running) continue;
      if (r.first && !r.fetch->heard()) {
        if (now - r.opened >= request_.answerWait) failure_ = NO_ANSWER;
        continue;
      }
      if (!r.pace.tooSlow(now)) continue;
      r.verdict = Verdict::broke;
      r.message = TOO_SLOW;
      slow.push_back(r.id);
    }
    for (const RequestId id : slow) end(id, CURLE_OK);
  }

  void settle(LiveRequest& r, CURLcode result) {
    if (plan_.tentative(r.id)) {
      // An added request that took nothing: refused, or failed or cut off
      // before its answer.
      if (r.verdict == Verdict::refused)
        refusalSeen();
      else if (r.verdict != Verdict::declined)
        addedFailed();
      return;
    }
    if (!r.fetch->isAnswered() && unfollowed(r.fetch->status(), result)) {
      failure_ = statusMessage(r.fetch->status());
      return;
    }
    switch (r.verdict) {
      case Verdict::running:
        // curl ended the request itself: complete, or cut short.
        if (result == CURLE_OK && (plan_.openEnded(r.id) || plan_.finished(r.id))) return;
        if (result == CURLE_OPERATION_TIMEDOUT && !r.fetch->heard() &&
            (r.first || (plan_.wantsWhole() && !r.fetch->connected()))) {
          // Nothing answered the job's first request, or a connection could not
          // be made before any file was taken: as with a refused connection,
          // a retry would only wait again.
          failure_ = NO_ANSWER;
          return;
        }
        if ((plan_.wantsWhole() && unreachable(result)) || result == CURLE_BAD_CONTENT_ENCODING) {
          // Nothing answers at that address, so no transfer began that a retry
          // could continue; or the body is encoded in a way curl cannot decode,
          // which a retry would meet again.
          failure_ = "The download stopped: " + curlDescription(result);
          return;
        }
        broke(r, "The download stopped: " + curlDescription(result == CURLE_OK ? CURLE_PARTIAL_FILE : result));
        return;
      case Verdict::broke:
        broke(r, r.message);
        return;
      case Verdict::refused:
        if (live_.size() > 1) {
          // The server wants fewer connections: the ones that work carry on.
          plan_.release(r.id);
          refusalSeen();
          return;
        }
        // Nobody is left to carry on: ask again after a pause, as after a break.
        broke(r, r.message);
        return;
      case Verdict::rangeDone:
      case Verdict::declined:
      case Verdict::startOver:
      case Verdict::fatal:
        return;
    }
  }

  // A request broke off: its bytes stay, its rest waits for a retry.
  void broke(const LiveRequest& r, const std::string& message) {
    if (plan_.wantsWhole()) {
      // No file was taken yet: the retry asks again from the start.
    } else if (resumable()) {
      plan_.release(r.id);
    } else {
      startOverWanted_ = true;  // nothing to check a range against
    }
    if (!clock_.broke(Clock::now(), plan_.written().total(), message, r.serverPause)) failure_ = message;
  }

  // The bytes on disk, also while nothing arrives (a pause, a stall), once an
  // answer showed the file; the sink publishes at most 4 times a second.
  void showProgress() {
    if (shown_) sink_.progress(plan_.written().total(), plan_.length());
  }

  // Back to an empty part file and one request for the whole file.
  void startOver() {
    live_.clear();
    startOverWanted_ = false;
    shown_ = false;
    plan_.reset();
    budget_.startOver();
    if (origin_ != Origin::thisJob) {
      origin_ = Origin::thisJob;
      servesRanges_ = false;
      sink_.releaseContinued();
    }
    if (sink_.partFile() && ::ftruncate(sink_.partFile().get(), 0) != 0)
      failure_ = "Writing the file failed: " + std::string(std::strerror(errno));
  }

  const JobPtr job_;
  const TransferRequest& request_;
  TransferSink& sink_;
  CurlMulti multi_;
  std::shared_ptr<TransferStop> stop_;
  std::vector<LiveRequest> live_;
  RangePlan plan_;
  HostConnections ownHosts_;  // used when the request brings none
  HostConnections& hosts_;
  HostConnections::Seat seat_;
  const std::string host_;  // the origin the memory knows the server by
  const HostConnections::Start known_;
  ConnectionBudget budget_;
  ConnectionGrowth growth_;
  RequestId wholeId_ = 0;  // the request the whole answer came to, until its rest is shared out
  std::size_t mostAtOnce_ = 0;  // the most requests that ran at once
  int mostAccepted_ = 0;        // the most requests answered with their range while the others ran
  bool refusalPending_ = false; // a refusal came; requests asked for before it still wait for answers
  Clock::time_point addAfter_;  // no request is added before this, after a refusal
  double perConnection_ = 0;    // bytes a second one connection brought in the last window measured
  // The growth's window: how many requests ran, since when, and the bytes received by then.
  std::int64_t received_ = 0;
  int windowCount_ = 0;
  Clock::time_point windowStart_;
  std::int64_t windowBytes_ = 0;
  RetryClock clock_;
  RequestId nextId_ = 1;
  // What the transfer knows of the file.
  std::string validator_;
  std::string fields_;  // its ETag and Last-Modified as the whole answer sent them
  bool servesRanges_ = false;  // the server answers range requests
  bool encoded_ = false;       // an answer came encoded: one connection, no ranges
  Origin origin_ = Origin::thisJob;
  bool startOverWanted_ = false;  // drop everything and start from zero
  bool shown_ = false;            // an answer showed the file: progress is the bytes on disk
  std::optional<std::string> failure_;
  std::optional<TransferOutcome::NoRoom> noRoom_;  // set when a write found the disk full
};

}  // namespace

TransferOutcome runRangedTransfer(const JobPtr& job, const TransferRequest& request, TransferSink& sink) {
  RangedTransfer transfer(job, request, sink);
  return transfer.run();
}

}  // namespace tavro
