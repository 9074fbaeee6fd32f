#include "base/naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "base/write_all.h"
#include "platform/no_replace.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

// Limits that keep a name usable on every common file system (255 bytes per
// name) with room left for " 2" numbering and an extension added later.
constexpr std::size_t MAX_NAME_CHARS = 180;
constexpr std::size_t MAX_NAME_BYTES = 200;
// The longest text after a name's last dot that counts as its extension and
// is kept when the name is shortened; a longer one is part of the name.
constexpr std::size_t LONGEST_EXTENSION = 16;

fs::path candidate(const fs::path& dir, const std::string& name, const std::string& ext, long long n) {
  return dir / numberedName(name, ext, n);
}

bool entryExists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Unicode White_Space, which trimming removes from both ends.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point at `at` of valid UTF-8 and its length in bytes.
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return c;
}

std::string trimWhiteSpace(const std::string& text) {
  std::size_t begin = 0, end = text.size(), length = 0;
  while (begin < end && isWhiteSpace(decodeAt(text, begin, length))) begin += length;
  while (end > begin) {
    std::size_t last = end - 1;
    while (last > begin && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    if (!isWhiteSpace(decodeAt(text, last, length))) break;
    end = last;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string numberedName(const std::string& name, const std::string& ext, long long n) {
  std::string file = n < 2 ? name : name + " " + std::to_string(n);
  if (!ext.empty()) file += "." + ext;
  return file;
}

std::string stamp(double seconds) {
  const long long s = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
  char text[64];
  if (s < 3600)
    std::snprintf(text, sizeof text, "%lldm%02llds", (s % 3600) / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lldh%02lldm%02llds", s / 3600, (s % 3600) / 60, s % 60);
  return text;
}

fs::path uniqueURL(const fs::path& dir, const std::string& name, const std::string& ext) {
  for (long long n = 1;; ++n)
    if (auto path = candidate(dir, name, ext, n); !entryExists(path)) return path;
}

std::string safeName(std::string_view name) {
  std::string text = toValidUtf8(name);
  for (char& c : text)
    if (c == '/' || c == ':' || c == '\\' || c == '\0') c = '-';
  text = trimWhiteSpace(text);
  if (text.starts_with(".")) text.insert(0, "_");
  if (text.empty()) return "download";
  // A long name loses the end of its stem, never its extension.
  const std::size_t dot = text.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0 && text.size() - dot - 1 <= LONGEST_EXTENSION &&
                            text.find(' ', dot) == std::string::npos;
  if (!hasExtension) return firstCharacters(text, MAX_NAME_CHARS, MAX_NAME_BYTES);
  const std::string extension = text.substr(dot);
  const std::string stem = firstCharacters(std::string_view(text).substr(0, dot),
                                           MAX_NAME_CHARS - countCodePoints(extension), MAX_NAME_BYTES - extension.size());
  return stem + extension;
}

namespace {

// Walks the candidates until `take` (returning 0 or an errno) succeeds at one;
// a taken name (EEXIST) moves on to the next number, any other error ends it.
template <class Take>
fs::path takeFirstFree(const fs::path& dir, const std::string& name, const std::string& ext, const char* what,
                       const fs::path& subject, Take&& take) {
  for (long long n = 1;; ++n) {
    const fs::path path = candidate(dir, name, ext, n);
    const int error = take(path);
    if (error == 0) return path;
    if (error != EEXIST) fail(what, subject.empty() ? path : subject, error);
  }
}

// Copies the file at `from` into `to`, written through its descriptor from the
// start. Returns 0 or the errno of the failure.
int copyContents(const fs::path& from, const UniqueFd& to) {
  const UniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source) return errno;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return 0;
    if (const int error = writeAll(to, buffer.data(), static_cast<std::size_t>(count)); error != 0) return error;
  }
}

}  // namespace

ClaimedFile claimUniqueFileOpen(const fs::path& dir, const std::string& name, const std::string& ext) {
  ClaimedFile claimed;
  // O_EXCL fails on any existing entry, a dangling link included (open(2)).
  claimed.path = takeFirstFree(dir, name, ext, "cannot create file", {}, [&](const fs::path& path) {
    claimed.fd = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    return claimed.fd ? 0 : errno;
  });
  return claimed;
}

fs::path claimUniqueFile(const fs::path& dir, const std::string& name, const std::string& ext) {
  return claimUniqueFileOpen(dir, name, ext).path;
}

fs::path moveToUnique(const fs::path& from, const fs::path& dir, const std::string& name, const std::string& ext) {
  try {
    return takeFirstFree(dir, name, ext, "cannot move file", from,
                         [&](const fs::path& path) { return renameNoReplace(from, path); });
  } catch (const fs::filesystem_error& e) {
    if (e.code() != std::errc::cross_device_link) throw;
  }
  // Another volume: copy into a name claimed for this file, then remove the original.
  ClaimedFile claimed = claimUniqueFileOpen(dir, name, ext);
  if (const int error = copyContents(from, claimed.fd); error != 0) {
    claimed.fd.reset();
    ::unlink(claimed.path.c_str());
    fail("cannot move file", from, error);
  }
  claimed.fd.reset();
  fs::remove(from);
  return claimed.path;
}

fs::path makeUniqueDir(const fs::path& dir, const std::string& name) {
  return takeFirstFree(dir, name, "", "cannot create folder", {},
                       [](const fs::path& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; });
}

}  // namespace tavro
