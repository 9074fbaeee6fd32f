// The words a user reads for a failure that was not written for them.
#pragma once

#include <exception>
#include <string>

namespace tavro {

// What the user reads for `failure`: an AcquireError's msg; for a system or
// file-system error the system's description (and the path concerned); for
// anything else `fallback`, since a library's own texts mean nothing to the user.
std::string failureText(const std::exception& failure, const std::string& fallback);

}  // namespace tavro
