/*
 * Finds the file name parameter in a header value with one pattern, strips its lead and closing
 * quote, and percent-decodes what remains.
 */
#include "preview/disposition.h"

#include "base/pattern.h"
#include "preview/text.h"

namespace tavro {

std::optional<std::string> dispositionName(std::string_view value) {
  static const Pattern name(R"re(filename\*?=(?:UTF-8'')?"?([^";]+)"?)re");
  static const Pattern prefix(R"re(^filename\*?=(?:UTF-8'')?"?)re");

  // PCRE2 in UTF mode refuses subjects that are not UTF-8.
  const std::string text = headerText(value);
  auto rest = name.find(text);
  if (!rest) return std::nullopt;
  // For filename="a%20b.txt" this leaves a%20b.txt", the next line drops the quote, and decoding
  // gives "a b.txt".
  if (const auto lead = prefix.find(*rest)) rest->erase(0, lead->size());
  if (!rest->empty() && rest->back() == '"') rest->pop_back();
  std::string decoded = percentDecodedOr(*rest);
  if (decoded.empty()) return std::nullopt;
  return decoded;
}

}  // namespace tavro
