// Downloading the files of a WeTransfer transfer.
#pragma once

#include <string>

#include "jobs/job.h"

namespace tavro {

void viaWeTransfer(const JobPtr& job, const std::string& url);

}  // namespace tavro
