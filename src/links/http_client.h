// Small blocking HTTP requests on the process's shared client: redirects are
// followed and cookies persist between requests, whichever thread makes them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "links/curl_handles.h"

namespace tavro {

// A prepared request for httpData.
struct HttpRequest {
  std::string url;
  std::string method = "GET";
  // The longest the request may go without receiving data.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  HeaderList headers;
  std::string body;
};

// "file" when a HEAD answer says the URL serves a downloadable media file or a
// zip archive; nothing for anything else, including no answer within `bound`. A
// HEAD refused with 403, 405 or 501 is asked again as a GET of the first byte,
// whose answer decides the same way, within the same bound.
std::optional<std::string> headKind(const std::string& url,
                                    std::chrono::milliseconds bound = std::chrono::seconds(20));
// Where the link's redirects end; the link itself when no answer came.
std::string resolveRedirects(const std::string& url);
// The page's body as UTF-8 text, whatever its status. Throws AcquireError
// "Couldn't reach <host>: <reason>" when the server cannot be reached.
std::string httpText(const std::string& url);
// The whole body and the status (0 when there was none). Every status is a
// value; only a transport failure throws, as for httpText.
std::pair<std::string, int> httpData(const HttpRequest& request);

}  // namespace tavro
