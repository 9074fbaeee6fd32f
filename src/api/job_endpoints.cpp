#include <algorithm>
#include <filesystem>

#include "api/endpoints.h"
#include "http/response.h"
#include "jobs/cancel_job.h"
#include "jobs/job.h"
#include "media/process.h"
#include "platform/reveal.h"

namespace tavro {
namespace {

// The job named by the "id" query item; a missing item names no job.
JobPtr findJob(const Request& request) {
  const std::string id = request.param("id");
  return locked([&]() -> JobPtr {
    const auto found = JOBS.find(id);
    return found == JOBS.end() ? nullptr : found->second;
  });
}

constexpr const char* FILE_GONE = "That file isn't there any more.";

}  // namespace

void listJobs(const Request&, const ConnectionPtr& connection, const ServiceContext&) {
  // Written as text straight away, under LOCK: with thousands of jobs a JSON
  // tree would hold LOCK many times longer, and every progress update waits on it.
  std::string text;
  const bool written = locked([&] {
    std::vector<JobPtr> jobs;
    jobs.reserve(JOBS.size());
    for (const auto& entry : JOBS) jobs.push_back(entry.second);
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const JobPtr& a, const JobPtr& b) { return a->created < b->created; });
    text.reserve(jobs.size() * 256 + 2);
    text += '[';
    for (const auto& job : jobs) {
      if (text.size() > 1) text += ',';
      if (!job->appendJson(text)) return false;
    }
    text += ']';
    return true;
  });
  // A number JSON cannot write makes the whole answer "{}", as for every other body.
  respondJsonText(connection, 200, written ? std::string_view(text) : std::string_view("{}"));
}

void showJob(const Request& request, const ConnectionPtr& connection, const ServiceContext&) {
  const JobPtr job = findJob(request);
  if (!job) return respondError(connection, 404, "not found");
  respond(connection, 200, locked([&] { return job->json(); }));
}

void cancelJob(const Request& request, const ConnectionPtr& connection, const ServiceContext&) {
  const JobPtr job = findJob(request);
  if (!job) return respondError(connection, 404, "not found");
  locked([&] { cancelLocked(*job); });
  respondOk(connection);
}

namespace {

// Runs the reveal programs in turn until one exits with 0; none is an error. A
// program of the same name in the tools folder stands in for the system's (the
// tests put a recorder there, so they never open a file browser).
void revealInFileBrowser(const std::filesystem::path& path) {
  for (const RevealCommand& command : revealCommands(path)) {
    const std::string name = command.program.filename().string();
    const std::filesystem::path program = hasTool(name) ? tool(name) : command.program;
    try {
      if (run(nullptr, program, command.args).code == 0) return;
    } catch (...) {
      // A missing or failing program: try the next one.
    }
  }
}

}  // namespace

void revealJob(const Request& request, const ConnectionPtr& connection,
               const ServiceContext& context) {
  const JobPtr job = findJob(request);
  if (!job) return respondError(connection, 404, FILE_GONE);
  const std::optional<std::string> first = locked([&]() -> std::optional<std::string> {
    if (job->files.empty()) return std::nullopt;
    return job->files.front();
  });
  if (!first) return respondError(connection, 404, FILE_GONE);
  // Looking at the disk and starting the file browser can both take a while.
  const bool started = context.background.submit([connection, path = std::filesystem::path(*first)] {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return respondError(connection, 404, FILE_GONE);
    revealInFileBrowser(path);
    respondOk(connection);
  });
  if (!started)
    respondError(connection, 503,
                 "Quorvel couldn't show the file: the computer is running too many programs. Close some and try "
                 "again.");
}

}  // namespace tavro
