// The whole work of one job: classify the link, download, finish, cut.
#pragma once

#include "jobs/job.h"

namespace tavro {

void acquire(const JobPtr& job);

}  // namespace tavro
