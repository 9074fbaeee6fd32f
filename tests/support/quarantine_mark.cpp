/*
 * Reads the quarantine attribute on macOS; elsewhere it reports no mark and gives the reason,
 * which a test can show.
 */
#include "support/quarantine_mark.h"

#if defined(__APPLE__)
#include <sys/xattr.h>
#endif

namespace tavro::test {

#if defined(__APPLE__)

std::string whyNoQuarantine() { return ""; }

std::optional<std::string> quarantineOf(const std::filesystem::path& file) {
  char value[256];
  const ssize_t size = ::getxattr(file.c_str(), "com.apple.quarantine", value, sizeof value, 0, XATTR_NOFOLLOW);
  if (size < 0) return std::nullopt;
  // The value has no terminating zero, so its length comes from the returned size.
  return std::string(value, static_cast<std::size_t>(size));
}

#else

std::string whyNoQuarantine() { return "only macOS marks downloaded files (com.apple.quarantine)"; }

std::optional<std::string> quarantineOf(const std::filesystem::path&) { return std::nullopt; }

#endif

}  // namespace tavro::test
