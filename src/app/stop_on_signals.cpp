#include "app/stop_on_signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/log.h"
#include "jobs/cancel_job.h"
#include "jobs/job.h"
#include "media/child_process.h"

namespace tavro {

namespace {

std::string signalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

// Cancels every job not cancelled yet (a request being served may still have
// added one) and tells whether any job is still queued or working.
bool cancelJobsAndCountBusy() {
  return locked([] {
    bool busy = false;
    for (const auto& [id, job] : JOBS) {
      if (!job->cancelled) cancelLocked(*job);
      busy = busy || job->status == "queued" || job->status == "working";
    }
    return busy;
  });
}

}  // namespace

StopOnSignals::StopOnSignals(boost::asio::io_context& mainLoop) : signals_(mainLoop, SIGTERM, SIGINT, SIGHUP) {
  signals_.async_wait([](const boost::system::error_code& error, int signal) {
    if (!error) stopHelper(signal);
  });
}

void stopHelper(int signal) {
  log("stopping on " + signalName(signal));
  const auto deadline = std::chrono::steady_clock::now() + STOP_GRACE;
  stopChildren();
  // A job's thread records its end only once its step has stopped: a transfer
  // after writing its resume record, a tool after it was reaped. Nothing tells
  // of that but the job's status, looked at every few milliseconds.
  while (cancelJobsAndCountBusy() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  killChildren();
  log("stopped");
  std::fflush(stdout);
  // Job threads may still be running; static destructors must not pull their
  // state away.
  std::_Exit(0);
}

}  // namespace tavro
