/*
 * Reads the whole token file, trims it and checks its length. Each failure leaves through refuse()
 * as a ClientError, so a caller that gets a value back has at least SHORTEST_TOKEN code points.
 */
#include "client/token_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unicode_trim.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "client/client_error.h"

namespace tavro {
namespace {

// The helper replaces a shorter text with a new token when it starts.
constexpr std::size_t SHORTEST_TOKEN = 32;

[[noreturn]] void refuse(const std::string& sentence) { throw ClientError(sentence, EXIT_UNUSABLE); }

}  // namespace

std::string readToken(const std::filesystem::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // A missing file gets its own advice, since it often means another user or HOME; other errors
    // name the system's reason.
    if (errno == ENOENT)
      refuse("No token at " + file.string() +
             ": run tavro as the user and with the HOME the helper was started with, or start the "
             "helper with scripts/run, which writes one.");
    refuse("Can't read the token at " + file.string() + " (" + std::strerror(errno) +
           "): run tavro as the user who started the helper.");
  }
  std::string contents;
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
    // A signal can interrupt the read before any byte arrives; that is no failure, so it is tried
    // again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0)
      refuse("Can't read the token at " + file.string() + " (" + std::strerror(errno) + ").");
    if (count == 0) break;
    contents.append(chunk, static_cast<std::size_t>(count));
  }
  // Invalid UTF-8 becomes an empty token and so fails the length test below. Code points are
  // counted, not bytes: 31 two-byte letters make 62 bytes and are still refused.
  const std::string token = isValidUtf8(contents) ? trimSpacesAndLineBreaks(contents) : std::string();
  if (countCodePoints(token) < SHORTEST_TOKEN)
    refuse("The file " + file.string() +
           " holds no token: restart the helper with scripts/run, which writes a new one.");
  return token;
}

}  // namespace tavro
