// Converting a file whose codecs the editor reads badly.
#pragma once

#include <filesystem>

#include "base/output_folder.h"
#include "jobs/job.h"

namespace tavro {

// Returns `file` itself when nothing needed doing, else the converted file.
// ffprobe and ffmpeg read `file` through a descriptor opened without following
// a link; given `expected`, only when it is still that file (else AcquireError).
std::filesystem::path makePremiereReady(const JobPtr& job, const std::filesystem::path& file, bool dropAudio,
                                        const std::optional<FileIdentity>& expected = std::nullopt);

}  // namespace tavro
