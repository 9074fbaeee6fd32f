// Reading the conversion's progress from ffmpeg's "-progress" output.
#pragma once

#include <optional>
#include <string>

namespace tavro {

// ffmpeg's "out_time_us=" line as a share of `duration` seconds (0...100), or
// nothing for any other line or an unknown duration.
std::optional<double> progressPercent(const std::string& line, double duration);

}  // namespace tavro
