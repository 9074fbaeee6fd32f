/*
 * Decodes UTF-8 into code points with their byte offsets, so that text can be cleaned, measured
 * and cut without splitting a sequence, and formats numbers for people. The decoder relies on
 * valid input: printable and printableLines repair the text first, while columnsOf and fitted
 * expect text that has already been through them.
 */
#include "client/display_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "base/number_text.h"
#include "base/utf8.h"
#include "platform/utf8_locale.h"

namespace tavro {
namespace {

// The code points of valid UTF-8 `text` with the byte offset each starts at.
struct CodePoint {
  char32_t value;
  std::size_t start;
  std::size_t size;
};

std::vector<CodePoint> codePoints(std::string_view text) {
  std::vector<CodePoint> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length and the first bits. For "é" (C3 A9), 0xC3 means two bytes and
    // leaves 3; then 3 * 64 + 0x29 is 233, U+00E9.
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = size == 1 ? lead : size == 2 ? lead & 0x1F : size == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < size && i + k < text.size(); ++k)
      value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    points.push_back({value, i, size});
    i += size;
  }
  return points;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Columns of one printable code point; wcwidth knows the Unicode widths only
// under a UTF-8 locale, which the caller holds.
std::size_t columnsOfPoint(char32_t c) {
  if (c < 0x7F) return 1;
  // wcwidth returns -1 for a character it holds unprintable; that counts as one column.
  const int width = ::wcwidth(static_cast<wchar_t>(c));
  return width < 0 ? 1 : static_cast<std::size_t>(width);
}

// Control characters, each shown as a space; line feeds too unless `keepLines`.
std::string withoutControls(std::string_view text, bool keepLines) {
  const std::string valid = toValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (const CodePoint& point : codePoints(valid)) {
    if (point.value == '\n' && keepLines)
      out += '\n';
    else if (isControl(point.value))
      out += ' ';
    else
      out.append(valid, point.start, point.size);
  }
  return out;
}

}  // namespace

std::string printable(std::string_view text) { return withoutControls(text, false); }

std::string printableLines(std::string_view text) { return withoutControls(text, true); }

std::size_t columnsOf(std::string_view text) {
  const ThreadUtf8Locale utf8;
  std::size_t columns = 0;
  for (const CodePoint& point : codePoints(text)) columns += columnsOfPoint(point.value);
  return columns;
}

std::string fitted(std::string_view text, std::size_t columns) {
  if (columns == 0) return {};
  const ThreadUtf8Locale utf8;
  std::size_t total = 0;
  for (const CodePoint& point : codePoints(text)) total += columnsOfPoint(point.value);
  if (total <= columns) return std::string(text) + std::string(columns - total, ' ');
  // Cut so that the text and the one-column ellipsis fit.
  std::string out;
  std::size_t used = 0;
  for (const CodePoint& point : codePoints(text)) {
    const std::size_t width = columnsOfPoint(point.value);
    // One column is kept for the ellipsis, and a wide character that would overrun is left out
    // whole. "日本語" in 4 columns keeps "日" (2), since 2 + 2 exceeds 3; the ellipsis and one space
    // then fill the width. The early return for 0 columns keeps these subtractions from wrapping.
    if (used + width > columns - 1) break;
    out.append(text.substr(point.start, point.size));
    used += width;
  }
  return out + "…" + std::string(columns - 1 - used, ' ');
}

std::string percentText(double percent) {
  char text[32];
  if (percent == std::floor(percent))
    std::snprintf(text, sizeof text, "%.0f%%", percent);
  else
    std::snprintf(text, sizeof text, "%.1f%%", percent);
  return text;
}

std::string durationText(double seconds) {
  // Rounding to tenths before splitting lets the carry reach the minutes: 59.96 becomes 600 tenths
  // and shows as "1:00", not as 60 seconds. Negative values count as 0.
  const long tenths = std::lround(std::max(0.0, seconds) * 10);
  const long whole = tenths / 10;
  char text[64];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  std::string out = text;
  if (tenths % 10 != 0) out += "." + std::to_string(tenths % 10);
  return out;
}

std::string numberText(double value) {
  std::string text = shortestDecimal(value);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace tavro
