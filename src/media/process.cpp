#include "media/process.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "app/config.h"
#include "jobs/acquire_error.h"
#include "media/child_process.h"
#include "media/unique_fd.h"
#include "app/utf8.h"
#include "platform/spawn.h"

extern char** environ;

namespace tavro {

namespace {

constexpr const char* CERT_FILE = "/etc/ssl/cert.pem";

// One stream's kept text and its length in code points.
struct Accumulator {
  std::string text;
  std::size_t chars = 0;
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
  Accumulator out, err;
  int finished = 0;

  // Readers call onLine under a shared hold; a run that gives up waiting takes
  // it exclusively and sets abandoned, so no handler (which may point into the
  // caller's stack) runs after run() returned.
  std::shared_mutex gate;
  bool abandoned = false;
};

void appendCapped(Accumulator& acc, const std::string& line, bool capped, std::size_t limit,
                  std::size_t keep) {
  acc.text += line;
  acc.text += '\n';
  acc.chars += countCodePoints(line) + 1;
  if (capped && acc.chars > limit) {
    acc.text.erase(0, tailStart(acc.text, keep));
    acc.chars = keep;
  }
}

std::string trimCarriageReturns(std::string line) {
  const auto first = line.find_first_not_of('\r');
  if (first == std::string::npos) return {};
  const auto last = line.find_last_not_of('\r');
  return line.substr(first, last - first + 1);
}

void deliver(RunState& state, const std::string& bytes, bool errorStream) {
  const std::string line = trimCarriageReturns(toValidUtf8(bytes));
  if (state.onLine) {
    std::shared_lock hold(state.gate);
    if (!state.abandoned) {
      try {
        state.onLine(line);
      } catch (...) {
        // A handler's failure must not end the helper from a reader thread; the
        // line is still kept below.
      }
    }
  }
  std::lock_guard guard(state.mutex);
  if (errorStream)
    appendCapped(state.err, line, true, 20000, 10000);
  else
    appendCapped(state.out, line, !state.keepAll, 200000, 100000);
}

// Reads one pipe until end of stream, handing over each complete line.
void pump(std::shared_ptr<RunState> state, UniqueFd fd, bool errorStream) {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
    std::size_t begin = 0;
    for (std::size_t lf; (lf = buffer.find('\n', begin)) != std::string::npos; begin = lf + 1)
      deliver(*state, buffer.substr(begin, lf - begin), errorStream);
    buffer.erase(0, begin);
  }
  // Bytes after the last line feed are an unfinished line and are dropped.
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

RunResult run(const JobPtr& job, const std::filesystem::path& program,
              const std::vector<std::string>& args, bool keepAll, const LineHandler& onLine) {
  return runWithGrace(job, program, args, keepAll, onLine, DRAIN_GRACE);
}

RunResult runWithGrace(const JobPtr& job, const std::filesystem::path& program,
                       const std::vector<std::string>& args, bool keepAll, const LineHandler& onLine,
                       std::chrono::milliseconds drainGrace) {
  const std::string name = program.filename().string();
  const auto cannotStart = [&](int error) {
    return AcquireError("Couldn't start " + name + ": " + std::generic_category().message(error));
  };

  int outPipe[2], errPipe[2];
  if (!openPipe(outPipe)) throw cannotStart(errno);
  UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (!openPipe(errPipe)) throw cannotStart(errno);
  UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program.string());
  argv.insert(argv.end(), args.begin(), args.end());

  int error = 0;
  const pid_t pid = spawnChild(program.string(), argv, childEnvironment(), outWrite.get(), errWrite.get(), error);
  if (pid < 0) throw cannotStart(error);
  auto child = std::make_shared<ChildProcess>(pid);
  // Only the child may hold the write ends now, so end of stream means it (and
  // anything it passed them to) is done writing.
  outWrite.reset();
  errWrite.reset();

  auto state = std::make_shared<RunState>(keepAll, onLine);
  std::thread outReader(pump, state, std::move(outRead), false);
  std::thread errReader(pump, state, std::move(errRead), true);

  if (job) locked([&] { job->process = child; });
  const int code = child->wait();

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
    {
      std::unique_lock closing(state->gate);
      state->abandoned = true;
    }
    outReader.detach();
    errReader.detach();
  }

  if (job)
    locked([&] {
      if (job->process == child) job->process.reset();
    });

  std::lock_guard guard(state->mutex);
  return RunResult{code, state->out.text, state->err.text};
}

}  // namespace tavro
