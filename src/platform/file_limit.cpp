#include "platform/file_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

#if defined(__APPLE__)
#include <limits.h>  // OPEN_MAX
#include <sys/sysctl.h>
#endif

namespace tavro {

namespace {

// The highest soft limit this system grants, given the hard limit `hard`.
rlim_t grantableLimit(rlim_t hard) {
#if defined(__APPLE__)
  // The hard limit reads as RLIM_INFINITY, yet setrlimit refuses anything above
  // the kernel's per-process ceiling.
  int perProcess = 0;
  size_t size = sizeof perProcess;
  if (::sysctlbyname("kern.maxfilesperproc", &perProcess, &size, nullptr, 0) == 0 && perProcess > 0)
    return std::min<rlim_t>(hard, static_cast<rlim_t>(perProcess));
  return std::min<rlim_t>(hard, OPEN_MAX);
#else
  // Linux grants the hard limit itself (at most fs.nr_open, which it enforces).
  return hard;
#endif
}

}  // namespace

std::size_t raiseFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  const rlim_t wanted = grantableLimit(limit.rlim_max);
  if (limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<std::size_t>::max()));
}

}  // namespace tavro
