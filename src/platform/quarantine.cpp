#include "platform/quarantine.h"

#if defined(__APPLE__)
#include <sys/xattr.h>

#include <cstdio>
#include <ctime>
#endif

namespace tavro {

#if defined(__APPLE__)

void markQuarantined(int fd) {
  // "flags;time in hexadecimal seconds;agent;event", with the flags browsers
  // write for a download. No event identifier: the file is checked all the
  // same, only no entry is added to the system's download history.
  char value[64];
  const int length = std::snprintf(value, sizeof value, "0081;%08lx;Quorvel Helper;",
                                   static_cast<unsigned long>(std::time(nullptr)));
  ::fsetxattr(fd, "com.apple.quarantine", value, static_cast<size_t>(length), 0, 0);
}

#else

void markQuarantined(int) {}

#endif

}  // namespace tavro
