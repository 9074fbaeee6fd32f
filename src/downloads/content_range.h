// Reading the Content-Range field of a 206 answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavro {

// "bytes first-last/total"; total is -1 when the server wrote "*".
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;
};

// Nothing when the field is not a satisfied byte range.
std::optional<ContentRange> parseContentRange(std::string_view field);

}  // namespace tavro
