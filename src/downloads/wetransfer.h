// Downloading the files of a WeTransfer transfer.
#pragma once

#include <string>

#include "base/output_folder.h"
#include "jobs/job.h"

namespace tavro {

void viaWeTransfer(const JobPtr& job, const std::string& url);

// The same into `folder`, held open for the rest of the job: returns the job's
// file as finishFiles() does.
PlacedFile viaWeTransfer(OutputFolder& folder, const JobPtr& job, const std::string& url);

}  // namespace tavro
