// Asking whether a job was cancelled before starting its next piece of work.
#pragma once

#include "jobs/job.h"

namespace tavro {

// Whether the job was cancelled, read under LOCK.
bool isCancelled(const Job& job);
// Throws AcquireError "Cancelled" when the job was cancelled, so no further
// step, tool or transfer starts for it.
void stopIfCancelled(const Job& job);

}  // namespace tavro
