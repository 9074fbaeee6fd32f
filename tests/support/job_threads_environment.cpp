// Job threads are detached; a test process that returns from main while one
// still runs would tear down the globals that thread reads. Before the process
// ends, wait until no job thread holds a job or a worker permit any more.
#include <gtest/gtest.h>

#include "jobs/job.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

bool jobThreadsAreDone() {
  // A job thread keeps its own reference to the job until it returns. Jobs a
  // test registered by hand, with no thread, may stay unfinished for good.
  const bool allFinal = locked([] {
    for (const auto& [id, job] : JOBS)
      if (job.use_count() > 1) return false;
    return true;
  });
  if (!allFinal) return false;
  // A cancelled job may still wait for a permit; both free means no job thread holds one.
  if (!WORKERS.try_acquire()) return false;
  const bool second = WORKERS.try_acquire();
  if (second) WORKERS.release();
  WORKERS.release();
  return second;
}

class JobThreadsEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    waitFor(jobThreadsAreDone, std::chrono::seconds(30));
    // The thread that released the last permit may still be returning from its function.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new JobThreadsEnvironment);

}  // namespace
}  // namespace tavro::test
