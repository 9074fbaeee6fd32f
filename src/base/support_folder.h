// Where the helper keeps the user's token and its own records; the client of
// its API finds the token there too.
#pragma once

#include <filesystem>

namespace tavro {

// The user's home folder: $HOME, or the password database when it is unset.
std::filesystem::path homeDirectory();

// The per-user support folder inside the home folder.
std::filesystem::path supportFolder();

}  // namespace tavro
