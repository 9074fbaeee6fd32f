// Standard base64 (RFC 4648, with padding, no line breaks).
#pragma once

#include <string>
#include <string_view>

namespace tavro {

std::string base64(std::string_view bytes);

}  // namespace tavro
