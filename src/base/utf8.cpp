#include "base/utf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace tavro {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

struct Lead {
  std::size_t length = 0;                  // 0: not a lead byte of a well-formed sequence
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
};

Lead leadOf(unsigned char b0) {
  if (b0 < 0x80) return {1};
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2};
  if (b0 == 0xE0) return {3, 0xA0, 0xBF};
  if (b0 == 0xED) return {3, 0x80, 0x9F};
  if (b0 >= 0xE1 && b0 <= 0xEF) return {3};
  if (b0 == 0xF0) return {4, 0x90, 0xBF};
  if (b0 == 0xF4) return {4, 0x80, 0x8F};
  if (b0 >= 0xF1 && b0 <= 0xF3) return {4};
  return {};
}

// How many bytes from `at` form a valid prefix of the sequence `at` starts
// (overlong forms, surrogates and values above U+10FFFF excluded).
std::size_t validPrefix(std::string_view bytes, std::size_t at, const Lead& lead) {
  std::size_t have = 1;
  while (have < lead.length && at + have < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[at + have]);
    const bool ok = have == 1 ? (b >= lead.low && b <= lead.high) : isContinuation(b);
    if (!ok) break;
    ++have;
  }
  return have;
}

}  // namespace

std::string toValidUtf8(std::string_view bytes) {
  // Nearly every text is valid already (request heads, program output, names):
  // one copy instead of an append per character.
  if (isAscii(bytes) || isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Lead lead = leadOf(static_cast<unsigned char>(bytes[at]));
    if (lead.length == 0) {
      out.append(REPLACEMENT);
      ++at;
      continue;
    }
    const std::size_t have = validPrefix(bytes, at, lead);
    // A truncated sequence becomes one replacement character covering its valid
    // prefix (Unicode's "maximal subpart" practice).
    if (have == lead.length)
      out.append(bytes.substr(at, have));
    else
      out.append(REPLACEMENT);
    at += have;
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Lead lead = leadOf(static_cast<unsigned char>(bytes[at]));
    if (lead.length == 0 || validPrefix(bytes, at, lead) != lead.length) return false;
    at += lead.length;
  }
  return true;
}

bool isAscii(std::string_view bytes) {
  // Eight bytes at a time: program output runs to megabytes of plain text.
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
  std::uint64_t seen = 0;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    seen |= word;
  }
  for (; at < bytes.size(); ++at) seen |= static_cast<unsigned char>(bytes[at]);
  return (seen & HIGH_BITS) == 0;
}

std::size_t countCodePoints(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if (!isContinuation(static_cast<unsigned char>(c))) ++count;
  return count;
}

std::size_t tailStart(std::string_view text, std::size_t keep) {
  std::size_t at = text.size();
  // Eight bytes at a time while a whole word is surely kept: the runner trims
  // its accumulators this way after every 100 000 characters or so.
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
  while (at >= 8 && keep >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at - 8, 8);
    // A continuation byte has its top bit set and the next one clear; the
    // multiplication sums the one flag bit per byte into the top byte (a portable
    // build has no population-count instruction).
    const std::uint64_t flags = (word & ~(word << 1) & HIGH_BITS) >> 7;
    const auto continuations = static_cast<std::size_t>((flags * 0x0101010101010101ULL) >> 56);
    at -= 8;
    keep -= 8 - continuations;
  }
  while (at > 0 && keep > 0) {
    --at;
    if (!isContinuation(static_cast<unsigned char>(text[at]))) --keep;
  }
  return at;
}

namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// PCRE2's \X matches one extended grapheme cluster (Unicode UAX #29).
const pcre2_code* graphemePattern() {
  static const std::unique_ptr<pcre2_code, CodeFree> pattern = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    return std::unique_ptr<pcre2_code, CodeFree>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>("\\X"), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &error, &offset, nullptr));
  }();
  return pattern.get();
}

}  // namespace

std::string firstCharacters(std::string_view text, std::size_t maxChars, std::size_t maxBytes) {
  const pcre2_code* pattern = graphemePattern();
  std::unique_ptr<pcre2_match_data, MatchDataFree> match(pcre2_match_data_create_from_pattern(pattern, nullptr));
  std::size_t end = 0, chars = 0;
  while (end < text.size() && chars < maxChars) {
    const int found = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), end,
                                  PCRE2_ANCHORED | PCRE2_NO_UTF_CHECK, match.get(), nullptr);
    std::size_t next = end + 1;
    if (found > 0) next = pcre2_get_ovector_pointer(match.get())[1];
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (next > maxBytes) {
      if (chars == 0) {
        // One enormous cluster (a pile of combining marks): keep whole code points.
        next = maxBytes;
        while (next > 0 && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) --next;
        return std::string(text.substr(0, next));
      }
      break;
    }
    end = next;
    ++chars;
  }
  return std::string(text.substr(0, end));
}

}  // namespace tavro
