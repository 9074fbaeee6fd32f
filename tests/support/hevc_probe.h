// Whether this machine can encode HEVC the way the helper asks ffmpeg to.
#pragma once

#include <string>

namespace tavro::test {

// Why the system's ffmpeg cannot encode HEVC with the helper's encoder
// arguments here, or empty when it can: macOS virtual machines often lack the
// VideoToolbox encoder. Found out once per test program, by encoding one frame.
std::string whyHevcCannotBeEncoded();

}  // namespace tavro::test
