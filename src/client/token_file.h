// Reading the access token the helper keeps in the support folder.
#pragma once

#include <filesystem>
#include <string>

namespace tavro {

// The token in `file`, trimmed as the helper trims it. Throws ClientError
// (EXIT_UNUSABLE) naming the file when it is missing, unreadable or holds
// nothing the helper would take as a token.
std::string readToken(const std::filesystem::path& file);

}  // namespace tavro
