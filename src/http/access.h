// Who may talk to the helper: the Host header and the access token.
#pragma once

#include <string_view>

#include "http/request.h"

namespace tavro {

// Host is exactly "127.0.0.1:" or "localhost:" followed by PORT.
bool hostAllowed(const Request& request);
// The "x-tavro-token" header equals TOKEN.
bool tokenMatches(const Request& request);
// Compares two texts in time that depends only on their lengths, so a wrong
// token reveals nothing about how much of it was right.
bool sameSecret(std::string_view given, std::string_view expected);

}  // namespace tavro
