#include "http/access.h"

#include <string>

#include "base/config.h"

namespace tavro {

bool hostAllowed(const Request& request) {
  const auto host = request.headers.find("host");
  if (host == request.headers.end()) return false;
  const std::string port = std::to_string(PORT);
  return host->second == "127.0.0.1:" + port || host->second == "localhost:" + port;
}

bool tokenMatches(const Request& request) {
  const auto token = request.headers.find("x-tavro-token");
  return token != request.headers.end() && sameSecret(token->second, TOKEN);
}

bool sameSecret(std::string_view given, std::string_view expected) {
  // Walk the whole expected text whatever the given one holds; the length
  // difference is folded in so an early mismatch never ends the loop early.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char other = i < given.size() ? given[i] : 0;
    difference |= static_cast<unsigned char>(other ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace tavro
