// Turning arbitrary bytes into valid UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// `bytes` with every invalid sequence replaced by U+FFFD (one per maximal invalid
// subpart, as the Unicode standard recommends).
std::string utf8Repaired(std::string_view bytes);

// True when `bytes` is valid UTF-8.
bool isValidUtf8(std::string_view bytes);

// The number of code points in valid UTF-8 text.
std::size_t utf8Length(std::string_view text);

}  // namespace tavro
