// ffmpeg's HEVC encoder on this platform and how it is asked for.
#pragma once

#include <string>
#include <vector>

namespace tavro {

// The ffmpeg arguments that encode the picture as HEVC that Premiere reads:
// target and maximum bit rate, the "hvc1" tag, and the Main or Main 10 profile.
std::vector<std::string> hevcEncoderArgs(const std::string& bitRate, const std::string& maxRate, bool tenBit);

}  // namespace tavro
