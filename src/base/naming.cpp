#include "base/naming.h"

#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace tavro {

namespace {

// Limits that keep a name usable on every common file system (255 bytes per
// name) with room left for " 2" numbering and an extension added later.
constexpr std::size_t MAX_NAME_CHARS = 180;
constexpr std::size_t MAX_NAME_BYTES = 200;
// The longest text after a name's last dot that counts as its extension and
// is kept when the name is shortened; a longer one is part of the name.
constexpr std::size_t LONGEST_EXTENSION = 16;

// Unicode White_Space, which trimming removes from both ends.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point at `at` of valid UTF-8 and its length in bytes.
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return c;
}

std::string trimWhiteSpace(const std::string& text) {
  std::size_t begin = 0, end = text.size(), length = 0;
  while (begin < end && isWhiteSpace(decodeAt(text, begin, length))) begin += length;
  while (end > begin) {
    std::size_t last = end - 1;
    while (last > begin && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    if (!isWhiteSpace(decodeAt(text, last, length))) break;
    end = last;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string numberedName(const std::string& name, const std::string& ext, long long n) {
  std::string file = n < 2 ? name : name + " " + std::to_string(n);
  if (!ext.empty()) file += "." + ext;
  return file;
}

std::string stamp(double seconds) {
  const long long s = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
  char text[64];
  if (s < 3600)
    std::snprintf(text, sizeof text, "%lldm%02llds", (s % 3600) / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lldh%02lldm%02llds", s / 3600, (s % 3600) / 60, s % 60);
  return text;
}

std::string safeName(std::string_view name) {
  std::string text = toValidUtf8(name);
  for (char& c : text)
    if (c == '/' || c == ':' || c == '\\' || c == '\0') c = '-';
  text = trimWhiteSpace(text);
  if (text.starts_with(".")) text.insert(0, "_");
  if (text.empty()) return "download";
  // A long name loses the end of its stem, never its extension.
  const std::size_t dot = text.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0 && text.size() - dot - 1 <= LONGEST_EXTENSION &&
                            text.find(' ', dot) == std::string::npos;
  if (!hasExtension) return firstCharacters(text, MAX_NAME_CHARS, MAX_NAME_BYTES);
  const std::string extension = text.substr(dot);
  const std::string stem = firstCharacters(std::string_view(text).substr(0, dot),
                                           MAX_NAME_CHARS - countCodePoints(extension), MAX_NAME_BYTES - extension.size());
  return stem + extension;
}

}  // namespace tavro
