#include "platform/hevc_encoder.h"

namespace tavro {

std::vector<std::string> hevcEncoderArgs(const std::string& bitRate, const std::string& maxRate, bool tenBit) {
#if defined(__APPLE__)
  // The system's hardware encoder; -allow_sw lets it fall back to software. The
  // pixel formats pin 4:2:0 (its own nv12 and p010le), which the Main and Main 10
  // profiles require: a 4:2:2 or 4:4:4 source would otherwise fail to open.
  std::vector<std::string> args = {"-c:v", "hevc_videotoolbox", "-prio_speed", "1", "-b:v", bitRate,
                                   "-maxrate", maxRate, "-tag:v", "hvc1", "-allow_sw", "1"};
  if (tenBit)
    args.insert(args.end(), {"-profile:v", "main10", "-pix_fmt", "p010le"});
  else
    args.insert(args.end(), {"-profile:v", "main", "-pix_fmt", "nv12"});
  return args;
#else
  // No hardware encoder to count on: x265 in software. "veryfast" keeps a
  // conversion near real time; the fixed bit rate holds the quality. x265
  // ignores a maximum rate without a buffer size, hence -bufsize. The pixel
  // formats pin 4:2:0, which the Main and Main 10 profiles require (a 4:4:4 or
  // 4:2:2 source would otherwise make x265 pick another profile and fail).
  std::vector<std::string> args = {"-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error",
                                   "-b:v", bitRate, "-maxrate", maxRate, "-bufsize", maxRate, "-tag:v", "hvc1"};
  if (tenBit)
    args.insert(args.end(), {"-profile:v", "main10", "-pix_fmt", "yuv420p10le"});
  else
    args.insert(args.end(), {"-profile:v", "main", "-pix_fmt", "yuv420p"});
  return args;
#endif
}

}  // namespace tavro
