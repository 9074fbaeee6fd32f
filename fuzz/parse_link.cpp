// Fuzzes the reading of a pasted link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "links/url_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = tavro::parseLink(text);
  if (!url) return 0;
  // What comes out is a valid URL, and a valid URL comes back unchanged.
  const std::string buffer(url->buffer());
  const auto again = tavro::parseLink(buffer);
  if (!again || again->buffer() != buffer) std::abort();
  (void)tavro::lastPathSegment(*url);
  return 0;
}
