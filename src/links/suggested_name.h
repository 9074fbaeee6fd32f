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

// The extension a Content-Type implies ("video/mp4" -> "mp4"), parameters and
// case ignored; empty for a type that implies none.
std::string extensionForType(std::string_view contentType);

// What a response says about the file it carries.
struct ResponseNaming {
  std::string_view requestedUrl;  // the address the transfer was asked for
  std::string_view finalUrl;      // where it ended after redirects; may be empty
  std::string_view contentType;
  std::string_view disposition;
};

// The file name for a response: the Content-Disposition file name, else the
// last path component of the final URL, else of the requested one, else
// "download". When the type implies an extension, a name without one gets it,
// and one whose extension names no media or archive kind ("get.php" served as
// video/mp4) takes it in that one's place.
std::string suggestedFileName(const ResponseNaming& response);

}  // namespace tavro
