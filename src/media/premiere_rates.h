// The numbers a conversion for Premiere derives from the probe.
#pragma once

#include <string>
#include <utility>

namespace tavro {

// ffprobe's "avg_frame_rate" ("30000/1001") as frames per second; 30 when it
// does not hold two numbers with a positive divisor ("0/0").
double frameRate(const std::string& avgFrameRate);

// The HEVC target bit rate for a picture size and frame rate (0.12 bits per
// pixel, at least 3 000 000) and the maximum rate, one and a half times that.
std::pair<long long, long long> hevcBitRates(int width, int height, double fps);

}  // namespace tavro
