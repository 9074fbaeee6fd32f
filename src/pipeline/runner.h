// Running a registered job to its end on a thread of its own.
#pragma once

#include "jobs/job.h"

namespace tavro {

// Returns at once; the job waits for a WORKERS permit on its own thread.
void start(const JobPtr& job);

}  // namespace tavro
