/*
 * Decodes link and header names to UTF-8, checking validity before choosing between the input and
 * a converted copy.
 */
#include "preview/text.h"

#include <boost/url/pct_string_view.hpp>

#include "base/utf8.h"

namespace tavro {

std::string percentDecodedOr(std::string_view s) {
  auto checked = boost::urls::make_pct_string_view(boost::urls::string_view(s.data(), s.size()));
  if (!checked) return std::string(s);
  std::string decoded = checked->decode();
  if (!isValidUtf8(decoded)) return std::string(s);
  return decoded;
}

std::string headerText(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() * 2);
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Values 0x80 to 0xFF take two UTF-8 bytes, the top two bits in the first and the low six in
      // the second: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace tavro
