#include "base/folder_sharing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

// As many links as the system follows in one path before it gives up (ELOOP).
constexpr int MOST_LINKS = 40;

bool othersCanChangeEntry(const struct stat& info) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return true;
  // The sticky bit leaves each entry to its owner; only creating new ones stays open.
  const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return othersWrite && (info.st_mode & S_ISVTX) == 0;
}

// One folder below `dir`, never through a link: each level is checked on the
// descriptor that was opened, so what was checked is what the walk went through.
UniqueFd openFolder(int dir, const char* name) {
  return UniqueFd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The parts of `path` after its root, without empty and "." parts.
std::vector<std::string> partsOf(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path.relative_path())
    if (!part.empty() && part != ".") parts.push_back(part.string());
  return parts;
}

// What the link `name` in `dir` holds; empty when it cannot be read.
std::string linkTarget(int dir, const std::string& name) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t size = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
    if (size < 0) return "";
    if (static_cast<std::size_t>(size) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(size));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool othersCanChange(const fs::path& folder) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  if (error) return true;
  const auto first = partsOf(absolute);
  std::deque<std::string> left(first.begin(), first.end());
  UniqueFd at = openFolder(AT_FDCWD, "/");
  int links = 0;
  for (;;) {
    struct stat info {};
    if (!at || ::fstat(at.get(), &info) != 0 || othersCanChangeEntry(info)) return true;
    if (left.empty()) return false;
    const std::string name = left.front();
    left.pop_front();
    UniqueFd next = openFolder(at.get(), name.c_str());
    if (!next) {
      // A link continues the walk from its own folder (already checked) or from "/".
      struct stat entry {};
      if (::fstatat(at.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode) ||
          ++links > MOST_LINKS)
        return true;
      const fs::path target = linkTarget(at.get(), name);
      if (target.empty()) return true;
      const auto parts = partsOf(target);
      left.insert(left.begin(), parts.begin(), parts.end());
      if (!target.is_absolute()) continue;
      next = openFolder(AT_FDCWD, "/");
    }
    at = std::move(next);
  }
}

}  // namespace tavro
