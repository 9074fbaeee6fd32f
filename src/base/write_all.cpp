/*
 * Both functions loop until the kernel has taken the whole buffer, moving the pointer on and the
 * remaining count down by what each call accepted.
 */
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace tavro {

int writeAll(const UniqueFd& fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd.get(), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int writeAllAt(const UniqueFd& fd, const char* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd.get(), data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    // pwrite does not move the descriptor's position, so the offset has to advance here.
    offset += written;
  }
  return 0;
}

}  // namespace tavro
