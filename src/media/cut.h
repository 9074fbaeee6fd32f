// Cutting a finished download to the job's in/out range or to one stream.
#pragma once

#include "jobs/job.h"

namespace tavro {

void cutFile(const JobPtr& job);

}  // namespace tavro
