// Asking a server for a file's first byte, to learn what the link leads to
// where a HEAD request cannot.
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
  std::string finalUrl;                    // where the redirects ended
};

// GETs `url` with "Range: bytes=0-0" and BROWSER_UA, following redirects, and
// stops the transfer once the final response's headers are in, so a server that
// ignores Range does not send the whole file. Throws AcquireError
// "Couldn't reach <host>: <reason>" when no response arrives (`idle` is the
// longest the request may go without receiving data, `bound` when given the
// longest it may take in all).
FirstByte firstByte(const std::string& url, std::chrono::milliseconds idle = std::chrono::seconds(20),
                    std::optional<std::chrono::milliseconds> bound = std::nullopt);

}  // namespace tavro
