#include "media/duration_probe.h"

#include "base/number_text.h"
#include "media/input_limits.h"
#include "media/process.h"
#include "platform/spawn.h"

namespace tavro {

double probedDuration(const nlohmann::json& probe) {
  if (!probe.is_object()) return 0;
  const auto format = probe.find("format");
  if (format == probe.end() || !format->is_object()) return 0;
  const auto duration = format->find("duration");
  if (duration == format->end()) return 0;
  if (duration->is_number()) return duration->get<double>();
  return duration->is_string() ? readDecimal(duration->get<std::string>()).value_or(0) : 0;
}

double fileDuration(int file) {
  if (!hasTool("ffprobe")) return 0;
  std::vector<std::string> args = {"-v", "error"};
  const auto limits = localInputLimits();
  args.insert(args.end(), limits.begin(), limits.end());
  args.insert(args.end(), {"-show_entries", "format=duration", "-of", "json", passedDescriptorPath(0)});
  const RunResult probed = runPassing(nullptr, tool("ffprobe"), args, {file});
  if (probed.code != 0) return 0;
  const double seconds = probedDuration(nlohmann::json::parse(probed.out, nullptr, false));
  return seconds > 0 ? seconds : 0;
}

}  // namespace tavro
