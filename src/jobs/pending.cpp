// Placeholder until the job runner lands.
#include "jobs/acquire_error.h"
#include "jobs/runner.h"

namespace tavro {

void start(const JobPtr& job) {
  locked([&] {
    job->status = "error";
    job->stage = "Failed";
    job->error = "The job runner is not built yet.";
  });
}

}  // namespace tavro
