/*
 * Chooses the user's sentence by the exception's dynamic type, falling back to the caller's text
 * when no branch recognises it.
 */
#include "jobs/failure_text.h"

#include <filesystem>
#include <system_error>

#include "jobs/acquire_error.h"

namespace tavro {

std::string failureText(const std::exception& failure, const std::string& fallback) {
  if (const auto* user = dynamic_cast<const AcquireError*>(&failure)) return user->msg;
  // Tested before std::system_error, its base class, which would match too and lose the path. The
  // result reads like "No such file or directory: /tmp/a".
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
    std::string text = fs->code().message();
    if (!fs->path1().empty()) text += ": " + fs->path1().string();
    return text;
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
    // Only the system's own categories word their codes for people.
    const auto& category = system->code().category();
    if (category == std::generic_category() || category == std::system_category())
      return system->code().message();
  }
  return fallback;
}

}  // namespace tavro
