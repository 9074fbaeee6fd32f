#include "downloads/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string_view>

#include "base/unique_fd.h"

namespace tavro {

namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A claimed record its job never got to read and remove, or a record whose
// writer never got to rename it into place.
bool isLeftover(std::string_view name) { return name.ends_with(".claimed") || name.ends_with(".resume.new"); }

}  // namespace

void removeOldLeftovers(int parts) {
  if (parts < 0) return;
  // The listing gets a descriptor of its own; `parts` stays for the checks and removals.
  const int listed = ::fcntl(parts, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  const std::unique_ptr<DIR, DirClose> dir(::fdopendir(listed));
  if (!dir) {
    ::close(listed);
    return;
  }
  const auto oldest = std::time(nullptr) - std::chrono::seconds(LEFTOVER_AGE).count();
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!isLeftover(entry->d_name)) continue;
    struct stat file {};
    if (::fstatat(parts, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
        file.st_uid != ::geteuid() || file.st_mtime >= oldest)
      continue;
    ::unlinkat(parts, entry->d_name, 0);
  }
}

}  // namespace tavro
