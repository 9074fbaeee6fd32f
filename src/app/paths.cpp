/*
 * Makes a private folder and derives the folders of the executable and its tools. File system
 * failures go into error codes that decide the fallback, so callers get a best-effort path rather
 * than an error. The result of executableDirectory is the default base that toolsDirectory
 * extends.
 */
#include "app/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/unique_fd.h"
#include "platform/executable_path.h"

namespace tavro {
namespace {

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path) {
  // A lone "/" survives, while "/opt/tools//" becomes "/opt/tools".
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

void makePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  ::mkdir(folder.c_str(), S_IRWXU);
  // O_NOFOLLOW: the mode of whatever a link points at is not this folder's to change.
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  // Checking and changing through one descriptor keeps both on the same folder. Mode 0755 leaves
  // 055 under the mask and is tightened; 0700 leaves 0.
  if (fd && ::fstat(fd.get(), &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
    ::fchmod(fd.get(), S_IRWXU);
}

std::filesystem::path executableDirectory(std::string_view argv0) {
  std::filesystem::path path = argv0.find('/') == std::string_view::npos
                                   ? ownExecutablePath()
                                   : std::filesystem::path(argv0);
  std::error_code error;
  path = std::filesystem::absolute(path, error);
  // canonical() resolves every link; a path that vanished keeps what it can.
  std::filesystem::path real = std::filesystem::canonical(path, error);
  // This overwrites error, so the unresolved path is used only when both attempts fail.
  if (error) real = std::filesystem::weakly_canonical(path, error);
  return (error ? path : real).parent_path();
}

std::filesystem::path toolsDirectory(const char* tavroTools, const std::filesystem::path& exeDir) {
  if (tavroTools == nullptr) return exeDir / "tools";
  std::error_code error;
  const std::filesystem::path tools = std::filesystem::absolute(tavroTools, error);
  return withoutTrailingSeparator(error ? std::filesystem::path(tavroTools) : tools);
}

}  // namespace tavro
