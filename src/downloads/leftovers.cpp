#include "downloads/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <string_view>

#include "base/output_folder.h"

namespace tavro {

namespace {

// A claimed record its job never got to read and remove, or a record whose
// writer never got to rename it into place.
bool isLeftover(std::string_view name) { return name.ends_with(".claimed") || name.ends_with(".resume.new"); }

}  // namespace

void removeOldLeftovers(int parts) {
  if (parts < 0) return;
  const auto oldest = std::time(nullptr) - std::chrono::seconds(LEFTOVER_AGE).count();
  for (const std::string& name : entryNames(parts)) {
    if (!isLeftover(name)) continue;
    struct stat file {};
    if (::fstatat(parts, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
        file.st_uid != ::geteuid() || file.st_mtime >= oldest)
      continue;
    ::unlinkat(parts, name.c_str(), 0);
  }
}

}  // namespace tavro
