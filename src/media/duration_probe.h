// How long a media file plays, as ffprobe reads it.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace tavro {

// "format" -> "duration" of ffprobe's JSON output (a text there, a number
// accepted too) in seconds; 0 when missing or not a number.
double probedDuration(const nlohmann::json& probe);

// The duration of the file on this machine (read as a listed container only);
// 0 when ffprobe is missing, cannot read it or finds none.
double fileDuration(const std::filesystem::path& file);

}  // namespace tavro
