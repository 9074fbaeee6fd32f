/*
 * Builds the tag in a fixed order: time range, height, mode.
 */
#include "jobs/name_suffix.h"

#include "base/naming.h"

namespace tavro {

std::string suffix(const Job& job) {
  std::string out;
  // One bound is enough: a missing start counts as 0, a missing end reads "end".
  if (job.start || job.end)
    out += " [" + stamp(job.start.value_or(0)) + "-" + (job.end ? stamp(*job.end) : std::string("end")) + "]";
  if (job.maxHeight && job.mode != "audio") out += " " + std::to_string(*job.maxHeight) + "p";
  if (job.mode == "video") out += " (video only)";
  if (job.mode == "audio") out += " (audio only)";
  return out;
}

}  // namespace tavro
