#include "pipeline/runner.h"

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "downloads/leftovers.h"
#include "jobs/acquire_error.h"
#include "jobs/cancel_check.h"
#include "jobs/failure_text.h"
#include "pipeline/acquire.h"

namespace tavro {
namespace {

// Holds one WORKERS permit and gives it back exactly once, however the job ends.
class WorkerPermit {
 public:
  WorkerPermit() { WORKERS.acquire(); }
  ~WorkerPermit() { WORKERS.release(); }
  WorkerPermit(const WorkerPermit&) = delete;
  WorkerPermit& operator=(const WorkerPermit&) = delete;
};

void markCancelled(Job& job) { set(job, {.status = "cancelled", .stage = "Cancelled"}); }

// What a job shows for a failure no step put into words.
constexpr const char* UNEXPECTED_FAILURE = "Something went wrong while getting that link. Try again.";
// What a job shows when the system would not give it a thread.
constexpr const char* NO_THREAD =
    "Quorvel couldn't start this download: the computer is running too many programs. Close some and try "
    "again.";

// A bracketed list of quoted paths, with quotes and backslashes escaped.
std::string quotedList(const std::vector<std::string>& files) {
  std::string text = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) text += ", ";
    text += '"';
    for (char c : files[i]) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "]";
}

void fail(Job& job, const std::string& message) {
  locked([&] { job.error = message; });
  set(job, {.status = "error", .stage = "Failed"});
}

void work(const JobPtr& job, const std::shared_ptr<HostConnections>& hosts) {
  WorkerPermit permit;
  // One step, so a cancel lands either before (and the job never works) or
  // after (and finds it working); a cancelled job never returns to "working".
  const bool cancelled = locked([&] {
    if (job->cancelled) {
      job->status = "cancelled";
      job->stage = "Cancelled";
    } else {
      job->status = "working";
      job->stage = "Reading the link";
    }
    return job->cancelled;
  });
  if (cancelled) return;
  try {
    std::filesystem::create_directories(job->outDir);
    // Held open from here to the cut: the folder and its work folder are
    // reached through the same descriptors for the whole job.
    OutputFolder folder(job->outDir);
    removeOldLeftovers(folder.existingParts());
    acquire(job, folder, hosts.get());
  } catch (const AcquireError& failure) {
    if (isCancelled(*job)) {
      markCancelled(*job);
    } else {
      fail(*job, failure.msg);
      log("error " + job->id + ": " + failure.msg);
    }
    return;
  } catch (const std::exception& failure) {
    fail(*job, failureText(failure, UNEXPECTED_FAILURE));
    return;
  } catch (...) {
    fail(*job, UNEXPECTED_FAILURE);
    return;
  }

  const auto files = locked([&]() -> std::optional<std::vector<std::string>> {
    if (job->cancelled) {
      job->status = "cancelled";
      job->stage = "Cancelled";
      return std::nullopt;
    }
    job->status = "done";
    job->stage = "Done";
    job->percent = 100;
    return job->files;
  });
  if (files) log("done " + job->id + ": " + quotedList(*files));
}

}  // namespace

void start(const JobPtr& job, std::shared_ptr<HostConnections> hosts) {
  // One thread per job for its whole life; it waits for a permit on its own.
  try {
    std::thread([job, hosts = std::move(hosts)] { work(job, hosts); }).detach();
  } catch (const std::system_error&) {
    // Only this job fails; the helper and every other job go on.
    fail(*job, NO_THREAD);
    log("error " + job->id + ": " + NO_THREAD);
  }
}

}  // namespace tavro
