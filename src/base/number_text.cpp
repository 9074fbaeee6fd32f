#include "base/number_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

namespace tavro {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips the digits at `at`; returns how many there were.
std::size_t skipDigits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && isDigit(text[at])) ++at;
  return at - start;
}

bool isDecimalLiteral(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = skipDigits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += skipDigits(text, at);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (skipDigits(text, at) == 0) return false;
  }
  return at == text.size();
}

// `value` in scientific notation with `digits` significant digits, in the
// classic locale: "-1.25e+03".
std::string scientific(double value, int digits) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::scientific << std::setprecision(digits - 1) << value;
  return out.str();
}

std::optional<double> parseClassic(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  if (in.fail() || in.peek() != std::istringstream::traits_type::eof()) return std::nullopt;
  return value;
}

}  // namespace

std::string shortestDecimal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // The fewest significant digits that read back as the same double (17 always do).
  std::string text;
  for (int digits = 1; digits <= 17; ++digits) {
    text = scientific(value, digits);
    if (parseClassic(text) == value) break;
  }

  // "-d.ddde+XX" -> sign, the digits without trailing zeros, the exponent.
  std::string out;
  std::size_t at = 0;
  if (text[at] == '-') {
    out += '-';
    ++at;
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t i = at; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const long point = std::strtol(text.c_str() + e + 1, nullptr, 10) + 1;  // digits before the "."

  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::optional<double> readDecimal(std::string_view text) {
  // The grammar is checked here so the stream reads nothing but a decimal literal
  // (no hexadecimal, "inf", "nan" or leading space) and reads all of it.
  if (!isDecimalLiteral(text)) return std::nullopt;
  const auto value = parseClassic(std::string(text));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace tavro
