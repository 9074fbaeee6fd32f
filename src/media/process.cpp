#include "media/process.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "base/config.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "jobs/acquire_error.h"
#include "jobs/cancel_check.h"
#include "media/child_process.h"
#include "media/line_block_reader.h"
#include "platform/spawn.h"

extern char** environ;

namespace tavro {

namespace {

constexpr const char* CERT_FILE = "/etc/ssl/cert.pem";

// In a capped stream a longer line keeps only its first this many bytes: a
// page title of tens of megabytes would otherwise be held whole, more than once.
constexpr std::size_t LONGEST_CAPPED_LINE = 1 << 20;

// How much of one stream a run keeps, in code points.
struct Cap {
  bool applies;
  std::size_t limit;  // more than this ...
  std::size_t keep;   // ... drops back to this many, the most recent
};

// What one run shares with its two readers. Held by shared_ptr because a reader
// still blocked on a pipe held open by a grandchild outlives the run.
struct RunState {
  explicit RunState(bool keepAllOut, LineHandler handler)
      : keepAll(keepAllOut), onLine(std::move(handler)) {}

  const bool keepAll;
  const LineHandler onLine;

  std::mutex mutex;  // guards out, err and finished
  std::condition_variable changed;
  std::string out, err;
  int finished = 0;

  // Readers call onLine under a shared hold; a run that gives up waiting sets
  // abandoned and then takes the gate exclusively, so no handler (which may
  // point into the caller's stack) runs after run() returned. Readers also look
  // at the flag between lines, so the run waits for one handler call at most.
  std::shared_mutex gate;
  std::atomic<bool> abandoned = false;
};

// Removes carriage returns from both ends. Working on the raw bytes is the same
// as on the decoded text: a carriage return never belongs to a multi-byte
// sequence, so decoding keeps it as it is.
std::string_view trimCarriageReturns(std::string_view bytes) {
  const auto first = bytes.find_first_not_of('\r');
  if (first == std::string_view::npos) return {};
  return bytes.substr(first, bytes.find_last_not_of('\r') - first + 1);
}

// string::assign goes through a general replace routine that costs more than
// the rest of a short line's handling; the string keeps its capacity from line
// to line, so this allocates only for a line longer than all before it.
void copyInto(std::string& to, std::string_view bytes) {
  to.resize(bytes.size());
  if (!bytes.empty()) std::memcpy(to.data(), bytes.data(), bytes.size());
}

// One stream's reader: turns each block of complete lines into handler calls
// and one append to the stream's accumulator. Its buffers are reused from block
// to block, so a line costs no allocation.
class StreamLines {
 public:
  StreamLines(RunState& state, bool errorStream)
      : state_(state),
        kept_(errorStream ? state.err : state.out),
        cap_(errorStream ? Cap{true, 20000, 10000} : Cap{!state.keepAll, 200000, 100000}) {}

  // `block` holds whole lines, each ending in "\n".
  void take(std::string_view block) {
    // Plain ASCII without carriage returns, by far the usual case, is kept as it
    // came; anything else is decoded line by line.
    const bool ascii = isAscii(block);
    const bool plain = ascii && block.find('\r') == std::string_view::npos;
    std::shared_lock hold(state_.gate, std::defer_lock);
    if (state_.onLine && !state_.abandoned.load(std::memory_order_relaxed)) hold.lock();
    const bool handing = hold.owns_lock();
    batch_.clear();
    blockChars_ = 0;
    trimmed_ = false;
    if (plain && handing) {
      forEachLine(block, [this](std::string_view bytes) {
        copyInto(line_, bytes);
        hand();
        count(bytes.size());
      });
    } else if (plain) {
      forEachLine(block, [this](std::string_view bytes) { count(bytes.size()); });
    } else {
      forEachLine(block, [this, handing](std::string_view bytes) {
        const std::size_t chars = decode(bytes);
        batch_ += line_;
        batch_ += '\n';
        if (handing) hand();
        count(chars);
      });
    }
    if (handing) hold.unlock();
    keep(plain ? block : std::string_view(batch_), ascii);
  }

 private:
  // Counts a kept line of `chars` code points and its line feed. The cap is
  // checked after every line, as if each were appended alone.
  void count(std::size_t chars) {
    blockChars_ += chars + 1;
    chars_ += chars + 1;
    if (cap_.applies && chars_ > cap_.limit) {
      chars_ = cap_.keep;
      trimmed_ = true;
    }
  }

  // Gives line_ to the handler unless the run has given up on this reader.
  void hand() {
    if (state_.abandoned.load(std::memory_order_relaxed)) return;
    try {
      state_.onLine(line_);
    } catch (...) {
      // A handler's failure must not end the helper from a reader thread; the
      // line is still kept.
    }
  }

  // Decodes one line's bytes into line_ and returns its length in code points.
  std::size_t decode(std::string_view bytes) {
    bytes = trimCarriageReturns(bytes);
    if (isAscii(bytes)) {
      line_.assign(bytes);
      return bytes.size();
    }
    if (isValidUtf8(bytes))
      line_.assign(bytes);
    else
      line_ = toValidUtf8(bytes);
    return countCodePoints(line_);
  }

  // Appends the block's kept lines, `text` (`ascii` when all its bytes are).
  // Each cap only ever drops the oldest text, so after the block the
  // accumulator is the last chars_ code points of its old text followed by `text`.
  void keep(std::string_view text, bool ascii) {
    std::lock_guard guard(state_.mutex);
    if (!trimmed_) {
      kept_ += text;
      keptAscii_ = keptAscii_ && ascii;
    } else if (chars_ <= blockChars_) {
      kept_.assign(text.substr(ascii ? text.size() - chars_ : tailStart(text, chars_)));
      keptAscii_ = ascii;
    } else {
      const std::size_t older = chars_ - blockChars_;
      kept_.erase(0, keptAscii_ ? kept_.size() - older : tailStart(kept_, older));
      kept_ += text;
      keptAscii_ = keptAscii_ && ascii;
    }
  }

  RunState& state_;
  std::string& kept_;  // guarded by state_.mutex
  const Cap cap_;
  std::size_t chars_ = 0;  // code points in kept_; only this reader changes it
  std::string line_;       // the line being handed over
  std::string batch_;      // the block's decoded lines when they differ from its bytes
  std::size_t blockChars_ = 0;  // code points in the block's kept lines
  bool trimmed_ = false;        // whether the block's lines reached the cap
  // Whether kept_ is all ASCII, where counting characters from the end is
  // plain subtraction (guarded by state_.mutex like kept_).
  bool keptAscii_ = true;
};

// Reads one pipe until end of stream, handing over each complete line.
void pump(std::shared_ptr<RunState> state, UniqueFd fd, bool errorStream) {
  StreamLines lines(*state, errorStream);
  const bool capped = errorStream || !state->keepAll;
  LineBlockReader reader(fd.get(), capped ? LONGEST_CAPPED_LINE : SIZE_MAX);
  for (std::string_view block; !(block = reader.next()).empty();) lines.take(block);
  std::lock_guard guard(state->mutex);
  ++state->finished;
  state->changed.notify_all();
}

std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  bool hasCert = false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("PATH=")) continue;
    if (text.starts_with("SSL_CERT_FILE=")) hasCert = true;
    env.emplace_back(text);
  }
  env.push_back("PATH=" + TOOLS.string() + ":/usr/bin:/bin:/usr/sbin:/sbin");
  if (!hasCert && ::access(CERT_FILE, F_OK) == 0) env.push_back(std::string("SSL_CERT_FILE=") + CERT_FILE);
  return env;
}

}  // namespace

std::filesystem::path tool(std::string_view name) { return TOOLS / name; }

bool hasTool(std::string_view name) {
  const auto path = tool(name);
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

namespace {

// Stops a child (as a cancel does) when its time limit passes before it ends.
class TimeLimit {
 public:
  TimeLimit(std::shared_ptr<ChildProcess> child, std::chrono::milliseconds limit)
      : watcher_([this, child = std::move(child), limit] {
          std::unique_lock hold(mutex_);
          if (ended_.wait_for(hold, limit, [this] { return childEnded_; })) return;
          passed_ = true;
          child->cancel();
        }) {}
  ~TimeLimit() {
    {
      const std::lock_guard hold(mutex_);
      childEnded_ = true;
    }
    ended_.notify_all();
    watcher_.join();
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  // Whether the limit passed and the child was stopped.
  bool passed() {
    const std::lock_guard hold(mutex_);
    return passed_;
  }

 private:
  bool passed_ = false;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool childEnded_ = false;
  std::thread watcher_;  // last, so it starts after the members it uses
};

RunResult runChild(const JobPtr& job, const std::filesystem::path& program, const std::vector<std::string>& args,
                   bool keepAll, const LineHandler& onLine, std::chrono::milliseconds drainGrace,
                   std::optional<std::chrono::milliseconds> timeLimit, const std::filesystem::path& workingDir = {},
                   const std::vector<int>& passed = {}) {
  const std::string name = program.filename().string();
  const auto cannotStart = [&](int error) {
    return AcquireError("Couldn't start " + name + ": " + std::generic_category().message(error));
  };

  // No tool starts for a cancelled job.
  if (job) stopIfCancelled(*job);

  int outPipe[2], errPipe[2];
  if (!openPipe(outPipe)) throw cannotStart(errno);
  UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (!openPipe(errPipe)) throw cannotStart(errno);
  UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);
  enlargePipe(outRead.get());

  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program.string());
  argv.insert(argv.end(), args.begin(), args.end());

  // A child opening /dev/fd/N may share the file's position with the helper
  // (macOS): each passed file is handed over from its start.
  for (const int fd : passed) ::lseek(fd, 0, SEEK_SET);
  int error = 0;
  const pid_t pid = spawnChild(program.string(), argv, childEnvironment(), outWrite.get(), errWrite.get(), error,
                               workingDir.string(), passed);
  if (pid < 0) throw cannotStart(error);
  auto child = std::make_shared<ChildProcess>(pid);
  // Only the child may hold the write ends now, so end of stream means it (and
  // anything it passed them to) is done writing.
  outWrite.reset();
  errWrite.reset();

  auto state = std::make_shared<RunState>(keepAll, onLine);
  std::thread outReader, errReader;
  try {
    outReader = std::thread(pump, state, std::move(outRead), false);
    errReader = std::thread(pump, state, std::move(errRead), true);
  } catch (const std::system_error& failure) {
    // No thread to read with: end the child (its group, so nothing keeps the
    // pipe open) and let a reader already started see the end of its stream.
    child.reset();
    if (outReader.joinable()) outReader.join();
    throw cannotStart(failure.code().value());
  }

  // Registered and checked in one step: a cancel that came before the
  // registration finds no process to stop, so it is seen here instead.
  if (job)
    locked([&] {
      job->process = child;
      if (job->cancelled) child->cancel();
    });
  std::optional<TimeLimit> limit;
  if (timeLimit) limit.emplace(child, *timeLimit);
  const int code = child->wait();
  const bool timedOut = limit && limit->passed();
  limit.reset();

  bool drained = false;
  {
    std::unique_lock hold(state->mutex);
    drained = state->changed.wait_for(hold, drainGrace, [&] { return state->finished == 2; });
  }
  if (drained) {
    outReader.join();
    errReader.join();
  } else {
    // A grandchild keeps a pipe open: leave its reader to drain into state that
    // nobody reads, but make sure it never calls the handler again.
    state->abandoned = true;
    const std::unique_lock closing(state->gate);
    outReader.detach();
    errReader.detach();
  }

  if (job)
    locked([&] {
      if (job->process == child) job->process.reset();
    });

  std::lock_guard guard(state->mutex);
  return RunResult{code, state->out, state->err, timedOut};
}

}  // namespace

RunResult run(const JobPtr& job, const std::filesystem::path& program,
              const std::vector<std::string>& args, bool keepAll, const LineHandler& onLine) {
  return runChild(job, program, args, keepAll, onLine, DRAIN_GRACE, std::nullopt);
}

RunResult runIn(const std::filesystem::path& workingDir, const JobPtr& job, const std::filesystem::path& program,
                const std::vector<std::string>& args, const LineHandler& onLine) {
  return runChild(job, program, args, false, onLine, DRAIN_GRACE, std::nullopt, workingDir);
}

RunResult runPassing(const JobPtr& job, const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::vector<int>& passed, const LineHandler& onLine) {
  return runChild(job, program, args, false, onLine, DRAIN_GRACE, std::nullopt, {}, passed);
}

RunResult runWithGrace(const JobPtr& job, const std::filesystem::path& program,
                       const std::vector<std::string>& args, bool keepAll, const LineHandler& onLine,
                       std::chrono::milliseconds drainGrace) {
  return runChild(job, program, args, keepAll, onLine, drainGrace, std::nullopt);
}

RunResult runWithin(std::chrono::milliseconds limit, const std::filesystem::path& program,
                    const std::vector<std::string>& args, bool keepAll) {
  return runChild(nullptr, program, args, keepAll, {}, DRAIN_GRACE, limit);
}

}  // namespace tavro

