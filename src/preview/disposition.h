// The file name a server gives in its "Content-Disposition" header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The name in `value` (the header's value, UTF-8), percent-decoded when that
// succeeds; nothing when the header names no file or the name is empty.
std::optional<std::string> dispositionName(std::string_view value);

}  // namespace tavro
