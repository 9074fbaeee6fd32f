#include <cmath>

#include "api/endpoints.h"
#include "api/json_body.h"
#include "base/log.h"
#include "http/response.h"
#include "jobs/job.h"
#include "pipeline/runner.h"

namespace tavro {
namespace {

constexpr const char* NO_LINK = "Paste a link first.";

std::optional<double> numberField(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

// The optional keys, each applied only when it has the right type and range,
// in the order where "end" can compare with the "start" just applied.
void applyOptions(Job& job, const nlohmann::json& body) {
  // An unknown mode is ignored, not refused, and the job keeps its default.
  if (const auto mode = textField(body, "mode")) {
    if (*mode == "av" || *mode == "video" || *mode == "audio") job.mode = *mode;
  }
  if (const auto start = numberField(body, "start"); start && *start > 0.001) job.start = *start;
  // With a start of 10, an end of 10.03 is dropped and 10.5 is kept. Without a start the
  // comparison is against 0.
  if (const auto end = numberField(body, "end")) {
    if (*end > job.start.value_or(0) + 0.04) job.end = *end;
  }
  if (const auto height = numberField(body, "maxHeight")) {
    // Truncated before the range check, so 1080.9 becomes 1080 and 99.9 is ignored. Checking the
    // range before the cast keeps huge values out of the int conversion.
    const double whole = std::trunc(*height);
    if (whole >= 100 && whole <= 8640) job.maxHeight = static_cast<int>(whole);
  }
  if (const auto drop = body.find("dropWhole"); drop != body.end() && drop->is_boolean() && drop->get<bool>()) {
    job.dropWhole = true;
  }
}

}  // namespace

void startDownload(const Request& request, const ConnectionPtr& connection,
                   const ServiceContext& context) {
  const auto body = bodyObject(request, {"url", "outDir", "mode", "start", "end", "maxHeight", "dropWhole"});
  if (!body) return respondError(connection, 400, NO_LINK);
  const auto url = textField(*body, "url");
  const auto outDir = textField(*body, "outDir");
  if (!url || url->empty() || !outDir || !outDir->starts_with("/")) {
    return respondError(connection, 400, NO_LINK);
  }

  auto job = std::make_shared<Job>(*url, *outDir);
  applyOptions(*job, *body);
  registerJob(job);
  log("tavro " + job->id + " " + *url + " -> " + *outDir);
  start(job, context.hosts);
  respond(connection, 200, locked([&] { return job->json(); }));
}

}  // namespace tavro
