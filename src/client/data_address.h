// "data:" addresses (RFC 2397), as the helper embeds a preview's picture.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The bytes a base64 "data:" address holds ("data:image/jpeg;base64,/9j/...");
// nothing when `address` is no such address or its base64 is broken.
std::optional<std::string> dataAddressBytes(std::string_view address);

}  // namespace tavro
