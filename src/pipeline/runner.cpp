#include "pipeline/runner.h"

#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "base/log.h"
#include "jobs/acquire_error.h"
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

bool isCancelled(const Job& job) {
  return locked([&] { return job.cancelled; });
}

void markCancelled(Job& job) { set(job, {.status = "cancelled", .stage = "Cancelled"}); }

// The platform's own words for a failure that was not meant for the user.
std::string describe(const std::exception& failure) {
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
    std::string text = fs->code().message();
    if (!fs->path1().empty()) text += ": " + fs->path1().string();
    return text;
  }
  return failure.what();
}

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

void work(const JobPtr& job) {
  WorkerPermit permit;
  if (isCancelled(*job)) {
    markCancelled(*job);
    return;
  }
  set(*job, {.status = "working", .stage = "Reading the link"});
  try {
    std::filesystem::create_directories(job->outDir);
    acquire(job);
  } catch (const AcquireError& failure) {
    if (isCancelled(*job)) {
      markCancelled(*job);
    } else {
      fail(*job, failure.msg);
      log("error " + job->id + ": " + failure.msg);
    }
    return;
  } catch (const std::exception& failure) {
    fail(*job, describe(failure));
    return;
  } catch (...) {
    fail(*job, "Something went wrong.");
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

void start(const JobPtr& job) {
  // One thread per job for its whole life; it waits for a permit on its own.
  std::thread([job] { work(job); }).detach();
}

}  // namespace tavro
