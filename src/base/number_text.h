// Numbers as text: read from tools' output, written on command lines. Both ways
// use "." as the decimal point whatever the process's locale says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The shortest plain decimal that reads back as the same double, always with a
// fractional part: 10.0, 7.5, 0.04. Never an exponent. "nan", "inf", "-inf"
// for the values that have no digits.
std::string shortestDecimal(double value);

// `text` as a number when the whole of it is a decimal literal: an optional
// sign, digits with at most one ".", an optional exponent ("1e-5", "+2.50",
// ".5"). Nothing for anything else: empty text, spaces, a trailing character,
// hexadecimal, "inf" or "nan", or a value beyond the range of a double.
std::optional<double> readDecimal(std::string_view text);

}  // namespace tavro
