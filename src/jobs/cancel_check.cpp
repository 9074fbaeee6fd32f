/*
 * Reads the flag that cancelLocked sets, taking LOCK itself, so callers must not hold it.
 */
#include "jobs/cancel_check.h"

#include "jobs/acquire_error.h"

namespace tavro {

bool isCancelled(const Job& job) {
  return locked([&] { return job.cancelled; });
}

void stopIfCancelled(const Job& job) {
  if (isCancelled(job)) throw AcquireError("Cancelled");
}

}  // namespace tavro
