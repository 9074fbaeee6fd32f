#include "app/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/executable_path.h"

namespace tavro {
namespace {

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_dir;
  }
  return "/";
}

std::filesystem::path executableDirectory(std::string_view argv0) {
  std::filesystem::path path = argv0.find('/') == std::string_view::npos
                                   ? ownExecutablePath()
                                   : std::filesystem::path(argv0);
  std::error_code error;
  path = std::filesystem::absolute(path, error);
  // canonical() resolves every link; a path that vanished keeps what it can.
  std::filesystem::path real = std::filesystem::canonical(path, error);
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
