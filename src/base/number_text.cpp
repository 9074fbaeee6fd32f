#include "base/number_text.h"

#include <charconv>

namespace tavro {

std::string shortestDecimal(double value) {
  // to_chars with a format but no precision gives the shortest text that
  // round-trips; fixed keeps exponents out (ffmpeg reads 1e-05 differently).
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  std::string out(text, result.ptr);
  if (out.find_first_of(".na") == std::string::npos) out += ".0";  // not for nan / inf
  return out;
}

}  // namespace tavro
