/*
 * Builds the support path on the home folder, which falls back to "/" when neither source gives
 * one.
 */
#include "base/support_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tavro {

std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    // pw_dir points into buffer, so the returned path must copy it here.
    return found->pw_dir;
  }
  return "/";
}

std::filesystem::path supportFolder() { return homeDirectory() / "Library/Application Support/Orvane/TAVRO"; }

}  // namespace tavro
