/*
 * Encodes a single generated test picture with the helper's own encoder arguments and throws the
 * output away, then turns a failure into a readable reason that is kept for later calls.
 */
#include "support/hevc_probe.h"

#include <vector>

#include "media/process.h"
#include "platform/hevc_encoder.h"

namespace tavro::test {

namespace {

std::string probe() {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi",
                                   "-i", "testsrc=size=320x240:rate=25", "-frames:v", "1"};
  const auto encoder = hevcEncoderArgs("1000000", "1500000", false);
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.insert(args.end(), {"-f", "null", "-"});
  const RunResult result = run(nullptr, TAVRO_FFMPEG, args);
  if (result.code == 0) return "";
  std::string last = result.err;
  while (!last.empty() && last.back() == '\n') last.pop_back();
  // Keeps the last line of the error text; without a newline, npos + 1 wraps to 0 and the whole
  // text stays.
  last = last.substr(last.find_last_of('\n') + 1);
  return "ffmpeg cannot encode HEVC on this machine (" + encoder[1] + "): " + (last.empty() ? "no reason given" : last);
}

}  // namespace

std::string whyHevcCannotBeEncoded() {
  static const std::string why = probe();
  return why;
}

}  // namespace tavro::test
