// How long a media file plays, as ffprobe reads it.
#pragma once

#include <nlohmann/json.hpp>

namespace tavro {

// "format" -> "duration" of ffprobe's JSON output (a text there, a number
// accepted too) in seconds; 0 when missing or not a number.
double probedDuration(const nlohmann::json& probe);

// The duration of the file open as `file` (read as a listed container only);
// 0 when ffprobe is missing, cannot read it or finds none.
double fileDuration(int file);

}  // namespace tavro
