#include "ytdlp/move_into_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/naming.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "platform/no_replace.h"

namespace tavro {

namespace {

[[noreturn]] void fail(const std::string& name, int error) {
  throw std::filesystem::filesystem_error("cannot move file", name, std::error_code(error, std::generic_category()));
}

// Copies everything `from` holds into `to` and flushes it. Returns 0 or an errno.
int copyAndFlush(const UniqueFd& from, const UniqueFd& to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t count = ::read(from.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return ::fsync(to.get()) == 0 ? 0 : errno;
    if (const int error = writeAll(to, buffer.data(), static_cast<std::size_t>(count)); error != 0) return error;
  }
}

// Removes `name` from `dir` only while it is still the file `made` created.
void removeMade(int dir, const std::string& name, const UniqueFd& made) {
  struct stat mine {}, there {};
  if (::fstat(made.get(), &mine) != 0 || ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) ::unlinkat(dir, name.c_str(), 0);
}

std::string copyIntoFolder(int fromDir, const std::string& fromName, int toDir, const std::string& name,
                           const std::string& ext) {
  const UniqueFd source(::openat(fromDir, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source) fail(fromName, errno);
  for (long long n = 1;; ++n) {
    const std::string taken = numberedName(name, ext, n);
    // O_EXCL fails on any entry there, a dangling link included.
    const UniqueFd made(::openat(toDir, taken.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!made && errno == EEXIST) continue;
    if (!made) fail(taken, errno);
    if (const int error = copyAndFlush(source, made); error != 0) {
      removeMade(toDir, taken, made);
      fail(fromName, error);
    }
    ::unlinkat(fromDir, fromName.c_str(), 0);
    return taken;
  }
}

}  // namespace

std::string moveIntoFolder(int fromDir, const std::string& fromName, int toDir, const std::string& name,
                           const std::string& ext) {
  for (long long n = 1;; ++n) {
    const std::string taken = numberedName(name, ext, n);
    const int error = renameNoReplaceAt(fromDir, fromName, toDir, taken);
    if (error == 0) return taken;
    if (error == EXDEV) return copyIntoFolder(fromDir, fromName, toDir, name, ext);
    if (error != EEXIST) fail(fromName, error);
  }
}

}  // namespace tavro
