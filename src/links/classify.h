// Deciding which strategy can get the media behind a link.
#pragma once

#include <string>
#include <vector>

#include "links/source.h"

namespace tavro {

// True when the URL's host (lower case) is an entry or a subdomain of one.
bool hostIs(const std::string& url, const std::vector<std::string>& hosts);
// May ask the server with one HEAD request (at most 20 s). Throws AcquireError
// for the two kinds of Google Drive link it refuses.
Source classify(const std::string& url);
// A Vimeo page link rewritten to the embeddable player, or `url` unchanged.
std::string vimeoPlayerURL(const std::string& url);

}  // namespace tavro
