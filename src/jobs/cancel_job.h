// Cancelling a job from another thread.
#pragma once

#include "jobs/job.h"

namespace tavro {

// Marks the job cancelled and asks its running child process and its HTTP
// transfer to stop; a job still queued is cancelled at once. Only asks: the
// job's own thread sees the outcome and records it. Call with LOCK held.
void cancelLocked(Job& job);

}  // namespace tavro
