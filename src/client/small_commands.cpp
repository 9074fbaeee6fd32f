/*
 * Runs the short commands: each calls the helper, prints the answer and turns it into an exit
 * status. With asJson the body goes to standard output before its status is judged, so a failure
 * shows its JSON too, and the sentences for people are left out. Without it, failed() writes the
 * helper's error to standard error.
 */
#include "client/small_commands.h"

#include <algorithm>
#include <iostream>

#include "client/client_error.h"
#include "client/display_text.h"
#include "client/job_text.h"

namespace tavro {
namespace {

// yt-dlp on a slow line takes minutes to download.
constexpr std::chrono::minutes UPDATE_PATIENCE{15};

// The helper's error sentence on standard error; the status for a failed request.
int failed(const HelperAnswer& answer) {
  // An answer without an error sentence is shown as its raw JSON, so the user is never left with
  // an empty line.
  const std::string error = answer.error();
  std::cerr << printable(error.empty() ? answer.body.dump() : error) << std::endl;
  return EXIT_FAILED;
}

void printJson(const nlohmann::json& value) { std::cout << value.dump(2) << std::endl; }

}  // namespace

int runJobs(HelperApi& api, bool asJson) {
  const HelperAnswer answer = api.get("/jobs");
  if (asJson) printJson(answer.body);
  if (answer.status != 200 || !answer.body.is_array()) return asJson ? EXIT_FAILED : failed(answer);
  if (asJson) return EXIT_DONE;
  // An empty list would otherwise print a table of headings alone.
  if (answer.body.empty())
    std::cout << "No jobs since the helper started." << std::endl;
  else
    std::cout << jobTable(answer.body) << std::flush;
  return EXIT_DONE;
}

int runCancel(HelperApi& api, const std::string& id, bool asJson) {
  // The id goes into the query as it is: ids are letters and digits.
  const bool plain = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  // A character such as '&' or '#' would change the query, and an empty id names no job; both stop
  // here, before a request is sent.
  if (!plain)
    throw ClientError("\"" + id + "\" is no job id: ids are like 3f2a9c1b (tavro jobs lists them).", EXIT_UNUSABLE);
  const HelperAnswer answer = api.post("/cancel?id=" + id);
  if (asJson) printJson(answer.body);
  // Tested ahead of the general failure so that the message can name the id.
  if (answer.status == 404) {
    if (!asJson) std::cerr << "The helper has no job " << id << " (tavro jobs lists them)." << std::endl;
    return EXIT_FAILED;
  }
  if (answer.status != 200) return asJson ? EXIT_FAILED : failed(answer);
  if (asJson) return EXIT_DONE;
  // A second call, because a job may have ended before the cancel reached it or may still be
  // winding down. A body that is not an object gives an empty status, which ends in the "is
  // stopping" sentence.
  const HelperAnswer job = api.get("/job?id=" + id);
  const std::string status = job.body.is_object() ? job.body.value("status", "") : "";
  if (status == "cancelled")
    std::cout << "Job " << id << " is cancelled." << std::endl;
  else if (status == "done" || status == "error")
    std::cout << "Job " << id << " had already ended (" << status << ")." << std::endl;
  else
    std::cout << "Job " << id << " is stopping." << std::endl;
  return EXIT_DONE;
}

int runUpdate(HelperApi& api, bool asJson) {
  const HelperAnswer answer = api.post("/update", nullptr, UPDATE_PATIENCE);
  if (asJson) printJson(answer.body);
  if (answer.status != 200 || !answer.body.is_object()) return asJson ? EXIT_FAILED : failed(answer);
  if (asJson) return EXIT_DONE;
  std::cout << "yt-dlp " << printable(answer.body.value("ytdlp", "")) << "\n";
  if (std::string said = printableLines(answer.body.value("said", "")); !said.empty()) {
    // Exactly one line break is added when the text lacks it, so the shell's prompt starts on its
    // own line.
    if (said.back() != '\n') said += '\n';
    std::cout << said;
  }
  std::cout.flush();
  return EXIT_DONE;
}

int runPing(HelperApi& api, bool asJson) {
  // This call yields the JSON itself, so there is no status to test here.
  const nlohmann::json status = api.ping();
  if (asJson) {
    printJson(status);
    return EXIT_DONE;
  }
  std::cout << "tavro-helper " << printable(status.value("version", "")) << " on " << api.address() << ", yt-dlp "
            << printable(status.value("ytdlp", "")) << "\n";
  std::string tools;
  // With {"a": true, "b": false} the line reads "Tools: a yes, b no". Only the boolean true counts
  // as yes; a number 1 or a string gives no.
  const nlohmann::json present = status.value("tools", nlohmann::json::object());
  for (const auto& [name, found] : present.items())
    tools += (tools.empty() ? "" : ", ") + printable(name) + (found == true ? " yes" : " no");
  std::cout << "Tools: " << tools << std::endl;
  return EXIT_DONE;
}

}  // namespace tavro
