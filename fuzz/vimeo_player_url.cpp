// Fuzzes the rewriting of a Vimeo page link to the player's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "links/classify.h"
#include "links/url_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string link(reinterpret_cast<const char*>(data), size);
  const std::string player = tavro::vimeoPlayerURL(link);
  // A rewritten link is a URL of its own, and rewriting it again changes nothing.
  if (player != link && (!tavro::parseLink(player) || tavro::vimeoPlayerURL(player) != player)) std::abort();
  return 0;
}
