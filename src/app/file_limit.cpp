#include "app/file_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace tavro {

void raiseFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t current = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return;
  // macOS reports an unlimited hard limit yet refuses a soft limit above
  // OPEN_MAX (10240); settle for that.
  limit.rlim_cur = std::max<rlim_t>(current, std::min<rlim_t>(limit.rlim_max, 10240));
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace tavro
