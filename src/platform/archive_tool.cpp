#include "platform/archive_tool.h"

namespace tavro {

ToolCommand unzipCommand(const std::filesystem::path& archive, const std::filesystem::path& dest) {
#if defined(__APPLE__)
  return {"/usr/bin/ditto", {"-x", "-k", archive.string(), dest.string()}};
#else
  // Info-ZIP unzip. -n: never overwrite; an archive holding one name twice would
  // otherwise stop at an overwrite question it reads from the null device and fail.
  return {"/usr/bin/unzip", {"-q", "-n", archive.string(), "-d", dest.string()}};
#endif
}

}  // namespace tavro
