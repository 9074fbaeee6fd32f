#include "jobs/cancel_job.h"

namespace tavro {

void cancelLocked(Job& job) {
  job.cancelled = true;
  // The process gets SIGTERM, the transfer is told to stop.
  if (job.process) job.process->cancel();
  if (job.task) job.task->cancel();
  if (job.status == "queued") {
    job.status = "cancelled";
    job.stage = "Cancelled";
  }
}

}  // namespace tavro
