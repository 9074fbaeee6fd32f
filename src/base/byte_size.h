// Byte counts as people read them.
#pragma once

#include <cstdint>
#include <string>

namespace tavro {

// `bytes` in decimal units (1 kB = 1000 bytes) with one decimal: "12.3 MB",
// "2.3 GB"; below 1000 the count itself: "1 byte", "999 bytes".
std::string decimalSize(std::int64_t bytes);

}  // namespace tavro
