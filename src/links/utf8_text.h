// Bytes read as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// `bytes` with each invalid UTF-8 sequence (each maximal ill-formed subpart, as
// Unicode recommends) replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

}  // namespace tavro
