// Writing JSON text straight into a string, byte for byte as nlohmann's compact
// dump (error_handler_t::replace) writes the same values, for answers too large
// to build as a tree first.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Appends `text` as a JSON string: the short escapes for \b \f \n \r \t, \u00xx
// for the other control characters, UTF-8 as it is; broken UTF-8 gets U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// Appends a finite number as nlohmann writes a floating-point value.
void appendJsonNumber(std::string& out, double value);

}  // namespace tavro
