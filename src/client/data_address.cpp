/*
 * Checks the shape of a "data:" address, then decodes what follows its first comma, shifting
 * six-bit digits through a small accumulator. Broken input gives an empty optional, not partial
 * bytes.
 */
#include "client/data_address.h"

namespace tavro {
namespace {

// The value of one base64 digit (RFC 4648 section 4); -1 for any other byte.
int digitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> base64Bytes(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One digit alone cannot hold a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  unsigned bits = 0;
  int held = 0;
  for (char c : text) {
    const int value = digitValue(c);
    if (value < 0) return std::nullopt;
    // `held` counts the low bits not yet written out. For "TQ", 19 and 16 make 1232 with 12 bits
    // held; shifting right by 4 gives 77, "M", and the four left over are dropped.
    bits = (bits << 6) | static_cast<unsigned>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::string> dataAddressBytes(std::string_view address) {
  constexpr std::string_view scheme = "data:";
  if (!address.starts_with(scheme)) return std::nullopt;
  const std::size_t comma = address.find(',');
  if (comma == std::string_view::npos || !address.substr(0, comma).ends_with(";base64")) return std::nullopt;
  return base64Bytes(address.substr(comma + 1));
}

}  // namespace tavro
