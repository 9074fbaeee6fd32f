#include "support/process_cpu.h"

#include <stdexcept>
#include <string>

#if defined(__APPLE__)
#include <libproc.h>
#include <mach/mach_time.h>
#include <sys/resource.h>
#else
#include <unistd.h>

#include <fstream>
#include <sstream>
#endif

namespace tavro::test {

#if defined(__APPLE__)

std::chrono::milliseconds cpuTimeOf(pid_t pid) {
  rusage_info_v2 usage{};
  if (::proc_pid_rusage(pid, RUSAGE_INFO_V2, reinterpret_cast<rusage_info_t*>(&usage)) != 0)
    throw std::runtime_error("no usage for process " + std::to_string(pid));
  // Counted in the machine's absolute-time units: nanoseconds on Intel, 125/3
  // of a nanosecond each on Apple silicon.
  mach_timebase_info_data_t timebase{};
  ::mach_timebase_info(&timebase);
  const long double nanoseconds =
      static_cast<long double>(usage.ri_user_time + usage.ri_system_time) * timebase.numer / timebase.denom;
  return std::chrono::milliseconds(static_cast<long long>(nanoseconds / 1e6L));
}

#else

std::chrono::milliseconds cpuTimeOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) throw std::runtime_error("no /proc entry for process " + std::to_string(pid));
  // proc(5): the name in parentheses may hold spaces; utime and stime are the
  // 12th and 13th fields after it, in clock ticks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skipped;
  for (int i = 0; i < 11; ++i) fields >> skipped;
  long long user = 0, system = 0;
  fields >> user >> system;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((user + system) * 1000 / ticks);
}

#endif

}  // namespace tavro::test
