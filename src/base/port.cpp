/*
 * Reads the port digit by digit and gives up with DEFAULT_PORT at the first thing that does not
 * fit.
 */
#include "base/port.h"

#include <string_view>

namespace tavro {

std::uint16_t parsePort(const char* value) {
  if (value == nullptr) return DEFAULT_PORT;
  std::string_view digits = value;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return DEFAULT_PORT;
  unsigned long port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return DEFAULT_PORT;
    port = port * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so port peaks at 655359 and cannot overflow however long the text
    // is.
    if (port > 65535) return DEFAULT_PORT;
  }
  if (negative && port != 0) return DEFAULT_PORT;
  return static_cast<std::uint16_t>(port);
}

}  // namespace tavro
