/*
 * Trims UTF-8 by decoding one code point at a time from each end and asking a predicate whether it
 * may go. Both public functions share trimWith and differ only in that predicate. The front is
 * trimmed first, so text made up wholly of trimmed characters ends with begin at the end and gives
 * an empty string.
 */
#include "base/unicode_trim.h"

#include <cstddef>

namespace tavro {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point starting at `at` and its length in bytes; an invalid or cut
// sequence reads as one byte that belongs to no class, so trimming stops there.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                                              : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {kInvalid, 1};
  if (length == 1) return {lead, 1};
  // The mask drops the length bits of the lead byte: for E3 80 80 it is 0x0F, leaving 3, and two
  // shifts by six give U+3000.
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!isContinuation(byte)) return {kInvalid, 1};
    point = (point << 6) | (byte & 0x3F);
  }
  return {point, length};
}

bool isSpaceSeparatorOrTab(char32_t c) {
  return c == U'\t' || c == U' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <class Trimmed>
std::string trimWith(std::string_view text, Trimmed trimmed) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [point, length] = decodeAt(text, begin);
    if (!trimmed(point)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && isContinuation(static_cast<unsigned char>(text[start]))) --start;
    const auto [point, length] = decodeAt(text, start);
    // The decoded sequence must reach exactly to end. In "x", space, 0x80 the backward scan lands
    // on the space, whose length 1 stops short of the stray byte, so both stay.
    if (start + length != end || !trimmed(point)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string trimSpaces(std::string_view text) { return trimWith(text, isSpaceSeparatorOrTab); }

std::string trimSpacesAndLineBreaks(std::string_view text) {
  return trimWith(text, [](char32_t c) { return isSpaceSeparatorOrTab(c) || isLineBreak(c); });
}

}  // namespace tavro
