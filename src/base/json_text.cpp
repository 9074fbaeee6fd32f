/*
 * Appends JSON strings and numbers to the caller's buffer. Valid text is escaped in one pass that
 * copies unescaped runs whole; invalid UTF-8 and numbers go through nlohmann::json.
 */
#include "base/json_text.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace tavro {

void appendJsonString(std::string& out, std::string_view text) {
  if (!isAscii(text) && !isValidUtf8(text)) {
    // Rare: the library's own replacement keeps the bytes the same as its dump.
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  std::size_t plainFrom = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Where char is signed, UTF-8 bytes from 0x80 up would otherwise be negative and pass for
    // control characters.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plainFrom, at - plainFrom);
    plainFrom = at + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Only bytes below 0x20 get here, so two digits suffice: 0x1f ends in "1f".
      default:
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
    }
  }
  out.append(text, plainFrom, text.size() - plainFrom);
  out += '"';
}

// NaN and infinity come out as null.
void appendJsonNumber(std::string& out, double value) { out += nlohmann::json(value).dump(); }

}  // namespace tavro
