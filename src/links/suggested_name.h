// The file name a server suggests for a response.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The file name of a Content-Disposition value (RFC 6266): "filename*" (RFC 8187,
// UTF-8 or ISO-8859-1) when present and readable, else "filename"; nothing when
// neither is there or the name is empty. The name is returned as sent: making
// it safe for the file system is the caller's job.
std::optional<std::string> dispositionFileName(std::string_view value);

}  // namespace tavro
