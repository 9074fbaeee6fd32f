// Splitting captured program output into lines.
#pragma once

#include <string_view>
#include <vector>

namespace tavro {

// The lines of `text` split at line feeds, leaving out empty ones. The views
// point into `text`.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

}  // namespace tavro
