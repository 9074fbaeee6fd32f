#include "base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace tavro {
namespace {

void appendEscaped(std::string& line, std::string_view message) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          line += "\\x";
          line += hex[byte >> 4];
          line += hex[byte & 0xf];
        } else {
          line += c;
        }
    }
  }
}

}  // namespace

void log(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

  std::string line;
  line.reserve(message.size() + 32);
  line += '[';
  line += stamp;
  line += "] ";
  appendEscaped(line, message);
  line += '\n';

  // One fwrite per line under stdio's own lock keeps lines whole across threads;
  // stdout is line-buffered from the first step of start-up.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tavro
