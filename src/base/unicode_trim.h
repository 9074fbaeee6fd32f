// Trimming UTF-8 text at both ends by Unicode character classes.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Removes tabs and Unicode space separators (general category Zs) from both
// ends; line breaks stay.
std::string trimSpaces(std::string_view text);
// Removes tabs, space separators and line breaks (LF, VT, FF, CR, NEL, U+2028,
// U+2029) from both ends.
std::string trimSpacesAndLineBreaks(std::string_view text);

}  // namespace tavro
