// Numbers written on command lines.
#pragma once

#include <string>

namespace tavro {

// The shortest plain decimal that reads back as the same double, always with a
// fractional part: 10.0, 7.5, 0.04.
std::string shortestDecimal(double value);

}  // namespace tavro
