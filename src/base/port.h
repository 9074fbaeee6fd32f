// The listening port from the environment.
#pragma once

#include <cstdint>

namespace tavro {

inline constexpr std::uint16_t DEFAULT_PORT = 8767;

// `value` as TAVRO_PORT holds it (null when unset): decimal digits after an
// optional "+", at most 65535; "-" only in front of zero. No trimming.
// Anything else gives DEFAULT_PORT.
std::uint16_t parsePort(const char* value);

}  // namespace tavro
