#include "support/small_volume.h"

#include <string>

#include "media/process.h"

namespace tavro::test {

namespace {

// Exit status of a system program; -1 when it cannot be started (no such program here).
int runSystem(const std::filesystem::path& program, const std::vector<std::string>& args) {
  try {
    return run(nullptr, program, args).code;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

std::unique_ptr<SmallVolume> SmallVolume::mount(const std::filesystem::path& at, std::uint64_t bytes) {
  std::filesystem::create_directories(at);
  if (runSystem("/bin/mount", {"-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "tmpfs", at.string()}) != 0)
    return nullptr;
  return std::unique_ptr<SmallVolume>(new SmallVolume(at));
}

SmallVolume::~SmallVolume() { runSystem("/bin/umount", {"-l", root_.string()}); }

}  // namespace tavro::test
