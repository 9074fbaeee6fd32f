/*
 * Divides a byte count by thousands until it suits a unit: 12345678 becomes 12345.678, then
 * 12.345678, printed as "12.3 MB".
 */
#include "base/byte_size.h"

#include <cstdio>
#include <iterator>

namespace tavro {

std::string decimalSize(std::int64_t bytes) {
  // Negative counts also leave here, unscaled.
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* units[] = {"kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // 999.95 would print as "1000.0": the next unit says it as "1.0".
  while (value >= 999.95 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace tavro
