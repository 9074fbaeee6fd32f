#include "platform/executable_path.h"

#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>
#endif

namespace tavro {

#if defined(__APPLE__)

std::filesystem::path ownExecutablePath() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // reports the size it needs
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  return std::filesystem::path(buffer.data());
}

#else

std::filesystem::path ownExecutablePath() {
  // The kernel keeps the resolved path of the running image here.
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

#endif

}  // namespace tavro
