#include "platform/no_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tavro {

namespace {

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

int nativeRename(const char* from, const char* to) {
#if defined(__APPLE__)
  return ::renamex_np(from, to, RENAME_EXCL) == 0 ? 0 : errno;
#else
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
#endif
}

}  // namespace

int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int native = nativeRename(from.c_str(), to.c_str());
  if (!unsupported(native)) return native;

  // File systems without the atomic form (some network and FAT volumes): a hard
  // link fails with EEXIST when the name is taken, which is just as atomic.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  const int linkError = errno;
  if (linkError == EEXIST || linkError == ENOENT || linkError == EACCES || linkError == EXDEV) return linkError;

  // No hard links either (FAT, exFAT): test, then rename. Another writer could
  // slip in between, but no such volume offers anything better.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace tavro
