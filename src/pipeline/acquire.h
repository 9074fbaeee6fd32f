// The whole work of one job: classify the link, download, finish, cut.
#pragma once

#include "base/output_folder.h"
#include "jobs/job.h"

namespace tavro {

// Everything the job creates in its output folder goes through `folder`, opened once for the job.
void acquire(const JobPtr& job, OutputFolder& folder);

}  // namespace tavro
