// The tag a job's options add to the names of the files it makes.
#pragma once

#include <string>

#include "jobs/job.h"

namespace tavro {

// e.g. " [1m05s-2m10s] 1080p (video only)"; empty for a whole file at its best.
std::string suffix(const Job& job);

}  // namespace tavro
