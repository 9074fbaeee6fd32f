// What a zip archive would create, read from its central directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

struct ZipEntry {
  std::string name;      // the path stored in the archive
  bool symlink = false;  // a symbolic link (Unix file mode in the external attributes)
};

// The archive's entries, or nothing when its central directory cannot be read.
std::optional<std::vector<ZipEntry>> readZipEntries(const std::filesystem::path& archive);

// True when extracting `entries` into a folder could write outside it: an
// absolute path, a ".." component, or an entry at or below a symbolic link's
// path (compared ignoring ASCII case, for case-insensitive volumes).
bool escapesFolder(const std::vector<ZipEntry>& entries);

}  // namespace tavro
