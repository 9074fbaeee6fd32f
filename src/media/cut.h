// Cutting a finished download to the job's in/out range or to one stream.
#pragma once

#include "base/output_folder.h"
#include "jobs/job.h"

namespace tavro {

// Cuts the job's one file, `source`, which this job's download put into
// `folder`: ffmpeg reads it only when the entry is still that same file, and
// the result takes its name in the folder through the folder's descriptors.
// Nothing happens when the job asks for no cut or has other files.
void cutFile(const JobPtr& job, OutputFolder& folder, const PlacedFile& source);

// The same for the job's one file as its folder holds it now (never through a
// link at its name).
void cutFile(const JobPtr& job);

}  // namespace tavro
