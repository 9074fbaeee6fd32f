// Fuzzes the reading of ffmpeg's "out_time_us=" progress lines. The first
// eight bytes are the duration in seconds, the rest is the line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/conversion_progress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double duration = 0;
  if (size < sizeof duration) return 0;
  std::memcpy(&duration, data, sizeof duration);
  const std::string line(reinterpret_cast<const char*>(data) + sizeof duration, size - sizeof duration);
  const auto percent = tavro::progressPercent(line, duration);
  if (percent && !(*percent >= 0 && *percent <= 100)) std::abort();
  return 0;
}
