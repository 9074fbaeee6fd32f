#include "base/parts_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/unique_fd.h"

namespace tavro {

std::filesystem::path ensurePartsFolder(const std::filesystem::path& folder) {
  const std::filesystem::path parts = folder / ".tavro-parts";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);  // a failure shows in the mkdir below
  if (::mkdir(parts.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    std::string shown = folder.string();
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    throw PartsFolderError("Can't write to " + shown + ".");
  }
  // O_NOFOLLOW refuses a link in its place; the checks then hold for the
  // folder itself, not for a name that could change after them.
  const UniqueFd fd(::open(parts.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    throw PartsFolderError("The work folder " + parts.string() +
                           " is a link or belongs to another user, so nothing is written through it. "
                           "Remove it and try again.");
  if ((info.st_mode & 077) != 0) ::fchmod(fd.get(), S_IRWXU);
  return parts;
}

}  // namespace tavro
