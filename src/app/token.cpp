#include "app/token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/unicode_trim.h"
#include "base/utf8.h"

namespace tavro {
namespace {

// Shorter trimmed texts are discarded as not being a real token.
constexpr std::size_t SHORTEST_TOKEN = 32;

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a late write error shows here).
  bool closeNow() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};


// The file's contents; none when it cannot be read or another user owns it. A
// file others can read is made owner-only, since the token is what keeps other
// local programs out.
std::optional<std::string> readTokenFile(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Another user who put the file there knows the token; a new one replaces it.
  if (info.st_uid != ::geteuid()) {
    log("the token file belongs to another user; a new token replaces it");
    return std::nullopt;
  }
  std::string contents;
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    contents.append(chunk, static_cast<std::size_t>(count));
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) ::fchmod(fd.get(), S_IRUSR | S_IWUSR);
  return contents;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t count = ::write(fd, data.data(), data.size());
    if (count < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Writes a sibling file that only the owner can read from its first byte
// (mkstemp creates it with O_EXCL and mode 0600), then renames it over `file`,
// so no reader ever sees a partial or readable-by-others token. It does not
// wait for the disk (see syncTokenFile): on a busy disk fsync took up to 55 ms
// of a start-up that must open its listener within a few milliseconds.
void writeTokenFile(const std::filesystem::path& file, const std::string& token) {
  std::string pattern = (file.parent_path() / ".token-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileDescriptor fd(::mkstemp(name.data()));
  if (fd.get() < 0) return;
  const bool written = writeAll(fd.get(), token) && fd.closeNow();
  if (!written || std::rename(name.data(), file.c_str()) != 0) ::unlink(name.data());
}

}  // namespace

void syncTokenFile(const std::filesystem::path& file) {
  // A crash before this lands can at worst leave the file empty or missing,
  // and the next start then makes a new token, as for any unusable file.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

std::string newToken() {
  unsigned char bytes[32];
  // getentropy draws from the kernel's secure source and never returns short
  // for requests of 256 bytes or fewer.
  if (::getentropy(bytes, sizeof bytes) != 0) {
    std::perror("getentropy");
    std::abort();
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char byte : bytes) {
    token += hex[byte >> 4];
    token += hex[byte & 0xf];
  }
  return token;
}

std::string loadOrCreateToken(const std::filesystem::path& file) {
  if (const auto contents = readTokenFile(file); contents && isValidUtf8(*contents)) {
    const std::string text = trimSpacesAndLineBreaks(*contents);
    if (countCodePoints(text) >= SHORTEST_TOKEN) return text;
  }
  std::string token = newToken();
  writeTokenFile(file, token);
  return token;
}

}  // namespace tavro
