#include "links/utf8_text.h"

namespace tavro {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at` (Unicode table 3-7), or of the
// ill-formed prefix to replace as one character when the result is negative.
int sequenceLength(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) { length = 3; low = 0xA0; }
  else if (lead == 0xED) { length = 3; high = 0x9F; }
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) { length = 4; low = 0x90; }
  else if (lead == 0xF4) { length = 4; high = 0x8F; }
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else return -1;
  for (int k = 1; k < length; ++k) {
    if (at + k >= bytes.size()) return -k;
    const unsigned char next = byte(at + k);
    const bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!fits) return -k;
  }
  return length;
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const int length = sequenceLength(bytes, i);
    if (length > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      out.append(REPLACEMENT);
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

}  // namespace tavro
