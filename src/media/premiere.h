// Converting a file whose codecs the editor reads badly.
#pragma once

#include <filesystem>

#include "base/output_folder.h"
#include "jobs/job.h"

namespace tavro {

// Returns `file`, a file this job placed in `folder`, itself when nothing
// needed doing, else the converted file as placed there. ffprobe and ffmpeg
// read `file` through a descriptor opened without following a link, only
// while its entry is still that file (else AcquireError); the result is made
// in the work folder and takes its name through the folder's descriptors.
PlacedFile makePremiereReady(const JobPtr& job, OutputFolder& folder, const PlacedFile& file, bool dropAudio);

// The same for `file` as its folder holds it now; given `expected`, only when
// it is still that file.
std::filesystem::path makePremiereReady(const JobPtr& job, const std::filesystem::path& file, bool dropAudio,
                                        const std::optional<FileIdentity>& expected = std::nullopt);

}  // namespace tavro
