// Small text conversions the previews need for names that reach the panel.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// `s` with its percent-escapes decoded, or `s` unchanged when an escape is
// invalid or the decoded bytes are not UTF-8 (a name must stay valid JSON text).
std::string percentDecodedOr(std::string_view s);

// `s` unchanged when it is UTF-8, else read as ISO-8859-1 (the historical
// charset of HTTP header values) and re-encoded as UTF-8.
std::string headerText(std::string_view s);

}  // namespace tavro
