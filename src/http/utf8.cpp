#include "http/utf8.h"

namespace tavro {
namespace {

struct Step {
  std::size_t length;  // bytes taken from the input
  bool valid;          // false: those bytes are one maximal invalid subpart
};

// Reads one sequence at `at`, following the well-formed byte ranges of the
// Unicode standard (table 3-7): no overlong forms, no surrogates, nothing above U+10FFFF.
Step readSequence(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true};

  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }

  std::size_t taken = 1;
  for (std::size_t k = 0; k < need; ++k) {
    const std::size_t i = at + taken;
    if (i >= s.size()) return {taken, false};
    const unsigned char c = byte(i);
    const unsigned char lo = k == 0 ? low : 0x80;
    const unsigned char hi = k == 0 ? high : 0xBF;
    if (c < lo || c > hi) return {taken, false};
    ++taken;
  }
  return {taken, true};
}

}  // namespace

std::string utf8Repaired(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = readSequence(bytes, at);
    if (step.valid) {
      out.append(bytes.substr(at, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    at += step.length;
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = readSequence(bytes, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::size_t utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Continuation bytes (10xxxxxx) do not start a code point.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace tavro
