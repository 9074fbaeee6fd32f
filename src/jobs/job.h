// One download job, the registry of jobs and the lock that guards them.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro {

// Something a job can stop from another thread: its running child process or
// its HTTP transfer. cancel() is called with LOCK held, so it must return at
// once and must not take LOCK itself.
class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() noexcept = 0;
};

struct Job {
  Job(std::string url, std::filesystem::path outDir);

  // Fixed once the job is registered (registerJob may draw a new id before that),
  // so readable without LOCK.
  std::string id;
  const std::string url;
  const std::filesystem::path outDir;

  // Options: set by the download endpoint before the job starts, never after,
  // so the steps read them without LOCK.
  std::string mode = "av";
  std::optional<double> start;
  std::optional<double> end;
  std::optional<int> maxHeight;
  bool dropWhole = false;

  // Progress and results: guarded by LOCK.
  std::string status = "queued";
  std::string stage = "Waiting";
  double percent = 0;
  std::optional<std::string> title;
  std::vector<std::string> files;
  std::optional<std::string> error;
  std::optional<std::string> note;
  std::shared_ptr<Cancellable> process;
  std::shared_ptr<Cancellable> task;
  bool cancelled = false;

  const std::chrono::system_clock::time_point created;

  // The job as the panel sees it. Call with LOCK held.
  nlohmann::json json() const;

  // Appends the compact text of json() to `out` without building the object;
  // for long job lists. Call with LOCK held. Returns false, `out` unchanged,
  // when a number is not finite, which JSON cannot write.
  bool appendJson(std::string& out) const;
};

using JobPtr = std::shared_ptr<Job>;

// The one lock for JOBS, INBOX, LAST_PANEL, YTDLP_VERSION and every mutable Job
// field. Never held while waiting for a process, a transfer, the network, a
// semaphore or another thread; never taken twice by one thread.
extern std::mutex LOCK;
// Every job since start, by id; nothing is ever removed.
extern std::map<std::string, JobPtr> JOBS;
// At most two jobs work at a time.
extern std::counting_semaphore<2> WORKERS;

// Runs `body` with LOCK held and returns what it returns. `body` must not call
// locked() or set().
template <class Body>
decltype(auto) locked(Body&& body) {
  std::lock_guard guard(LOCK);
  return std::forward<Body>(body)();
}

// The fields set() can change; an absent field is left alone.
struct JobUpdate {
  std::optional<std::string> status;
  std::optional<std::string> stage;
  std::optional<double> percent;
  std::optional<std::string> title;
};

// A title as jobs and previews keep it: its first 1,000 characters. A page can
// name itself with megabytes, which every "/jobs" answer would carry.
std::string keptTitle(std::string_view title);

// Under LOCK: replaces status and stage when given, stores percent clamped to
// 0...100, and replaces title only with a non-empty one (see keptTitle).
void set(Job& job, const JobUpdate& update);

// 8 random lower-case hexadecimal characters.
std::string newJobId();

// Stores the job in JOBS under LOCK. An id already taken is drawn again, so a
// new job never replaces an older one.
void registerJob(const JobPtr& job);

}  // namespace tavro
