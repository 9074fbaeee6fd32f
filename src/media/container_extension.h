// Naming a media file by what it holds rather than by what it was called.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The extension (no dot) that files of the container ffprobe calls
// `formatName` ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "flv"...) usually
// carry, given the codec names of its streams and whether one is a picture
// stream; empty for a container outside the helper's list.
std::string extensionForContainer(std::string_view formatName, const std::vector<std::string>& codecs,
                                  bool hasPicture);

// The name of ffmpeg's muxer that writes files with extension `ext` (no dot,
// any case), for an output ffmpeg cannot name by its path; nothing for an
// extension outside the helper's list.
std::optional<std::string> muxerForExtension(std::string_view ext);

// extensionForContainer of the file as ffprobe reads it (as a listed container
// only); nothing when ffprobe is missing or cannot read it.
std::optional<std::string> probeContainerExtension(const std::filesystem::path& file);

}  // namespace tavro
