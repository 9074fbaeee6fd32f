// Asking a server for a file's first byte, to learn what the link leads to.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tavro {

// What the final response (after redirects) said about the file.
struct FirstByte {
  long status = 0;
  std::string contentType;                 // lower case; empty when missing
  std::optional<std::string> disposition;  // the "Content-Disposition" value
};

// GETs `url` with "Range: bytes=0-0" and BROWSER_UA, following redirects, and
// stops the transfer once the final response's headers are in, so a server that
// ignores Range does not send the whole file. Throws AcquireError
// "Couldn't reach <host>: <reason>" when no response arrives (`timeout` is the
// longest the request may go without receiving data).
FirstByte firstByte(const std::string& url,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace tavro
