#include "client/get_command.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include "client/client_error.h"
#include "client/interrupt_watch.h"
#include "client/job_text.h"
#include "client/progress_view.h"

namespace tavro {
namespace {

using Clock = std::chrono::steady_clock;

// How often the jobs are asked for.
constexpr std::chrono::milliseconds POLL_EVERY{250};
// Queued jobs are asked for on every so many polls only: the helper works on
// two jobs at a time, so a long batch mostly waits.
constexpr unsigned QUEUED_POLL_EVERY = 4;
// How long cancelled jobs are waited for before the client ends without them.
constexpr std::chrono::seconds CANCEL_WAIT{15};

// A job this command started, as the helper last showed it.
struct Followed {
  nlohmann::json job;
  // The helper no longer knows the job (it was restarted).
  bool lost = false;

  bool ended() const { return lost || isFinished(job); }
};

[[noreturn]] void helperRefused(const HelperAnswer& answer) {
  const std::string error = answer.error();
  throw ClientError("The helper refused the job: " + (error.empty() ? answer.body.dump() : error), EXIT_UNUSABLE);
}

void refresh(HelperApi& api, Followed& followed) {
  const HelperAnswer answer = api.get("/job?id=" + followed.job.value("id", ""));
  if (answer.status == 200 && answer.body.is_object())
    followed.job = answer.body;
  else if (answer.status == 404)
    followed.lost = true;
}

void cancel(HelperApi& api, const Followed& followed) {
  if (!followed.ended()) api.post("/cancel?id=" + followed.job.value("id", ""));
}

bool allEnded(const std::vector<Followed>& jobs) {
  for (const auto& followed : jobs)
    if (!followed.ended()) return false;
  return true;
}

std::vector<nlohmann::json> shown(const std::vector<Followed>& jobs) {
  std::vector<nlohmann::json> out;
  for (const auto& followed : jobs) out.push_back(followed.job);
  return out;
}

void report(const std::vector<Followed>& jobs, bool asJson) {
  if (asJson) {
    std::cout << nlohmann::json(shown(jobs)).dump(2) << std::endl;
    return;
  }
  for (const auto& followed : jobs) {
    if (followed.lost) {
      std::cout << followed.job.value("id", "") << "  lost: " << jobName(followed.job) << "\n"
                << "  The helper no longer knows this job: it was restarted.\n";
      continue;
    }
    for (const auto& line : outcomeLines(followed.job)) std::cout << line << "\n";
  }
  std::cout.flush();
}

}  // namespace

int runGet(HelperApi& api, const GetArguments& arguments, bool asJson) {
  const std::vector<nlohmann::json> bodies = jobBodies(arguments, std::filesystem::current_path());
  const InterruptWatch interrupts;
  std::vector<Followed> jobs;
  for (const auto& body : bodies) {
    if (interrupts.signal() != 0) break;
    const HelperAnswer answer = api.post("/tavro", body);
    if (answer.status != 200 || !answer.body.is_object()) {
      // No job of a half-started batch is left running behind the refusal.
      for (const auto& followed : jobs) cancel(api, followed);
      helperRefused(answer);
    }
    jobs.push_back({answer.body});
  }

  const std::unique_ptr<ProgressView> view =
      asJson ? std::make_unique<QuietView>() : viewForStandardOutput(jobs.size());
  std::optional<Clock::time_point> cancelledAt;
  for (unsigned poll = 0;; ++poll) {
    view->show(shown(jobs));
    if (allEnded(jobs)) break;
    if (interrupts.signal() != 0 && !cancelledAt) {
      for (const auto& followed : jobs) cancel(api, followed);
      cancelledAt = Clock::now();
    }
    // A second Ctrl-C, or jobs slow to stop, end the wait.
    if (cancelledAt && (interrupts.count() > 1 || Clock::now() - *cancelledAt > CANCEL_WAIT)) break;
    interrupts.nap(POLL_EVERY);
    for (auto& followed : jobs) {
      const bool queued = followed.job.value("status", "") == "queued";
      if (!followed.ended() && (!queued || poll % QUEUED_POLL_EVERY == 0)) refresh(api, followed);
    }
  }
  report(jobs, asJson);

  if (interrupts.signal() != 0) return 128 + interrupts.signal();
  for (const auto& followed : jobs)
    if (followed.lost || followed.job.value("status", "") != "done") return EXIT_FAILED;
  return EXIT_DONE;
}

}  // namespace tavro
