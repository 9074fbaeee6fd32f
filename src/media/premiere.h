// Converting a file whose codecs the editor reads badly.
#pragma once

#include <filesystem>

#include "jobs/job.h"

namespace tavro {

// Returns `file` itself when nothing needed doing, else the converted file.
std::filesystem::path makePremiereReady(const JobPtr& job, const std::filesystem::path& file,
                                        bool dropAudio);

}  // namespace tavro
