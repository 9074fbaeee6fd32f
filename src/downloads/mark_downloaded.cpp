/*
 * Opens the file read-only and marks it through the descriptor; a file that cannot be opened stays
 * unmarked, with no error.
 */
#include "downloads/mark_downloaded.h"

#include <fcntl.h>

#include "base/unique_fd.h"
#include "platform/quarantine.h"

namespace tavro {

void markDownloaded(const std::filesystem::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd) markQuarantined(fd.get());
}

}  // namespace tavro
