#include "platform/no_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tavro {

namespace {

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

int nativeRename(int fromDir, const char* from, int toDir, const char* to) {
#if defined(__APPLE__)
  return ::renameatx_np(fromDir, from, toDir, to, RENAME_EXCL) == 0 ? 0 : errno;
#else
  return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
#endif
}

int renameAt(int fromDir, const char* from, int toDir, const char* to) {
  const int native = nativeRename(fromDir, from, toDir, to);
  if (!unsupported(native)) return native;

  // File systems without the atomic form (some network and FAT volumes): a hard
  // link fails with EEXIST when the name is taken, which is just as atomic.
  if (::linkat(fromDir, from, toDir, to, 0) == 0) {
    ::unlinkat(fromDir, from, 0);
    return 0;
  }
  const int linkError = errno;
  if (linkError == EEXIST || linkError == ENOENT || linkError == EACCES || linkError == EXDEV) return linkError;

  // No hard links either (FAT, exFAT): test, then rename. Another writer could
  // slip in between, but no such volume offers anything better.
  struct stat info {};
  if (::fstatat(toDir, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromDir, from, toDir, to) == 0 ? 0 : errno;
}

}  // namespace

int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return renameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

int renameNoReplaceAt(int fromDir, const std::string& fromName, int toDir, const std::string& toName) {
  return renameAt(fromDir, fromName.c_str(), toDir, toName.c_str());
}

}  // namespace tavro
