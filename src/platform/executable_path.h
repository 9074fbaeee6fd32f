// Where the running program's file is.
#pragma once

#include <filesystem>

namespace tavro {

// The running executable's own path as the system knows it, for a program
// started through PATH; empty when the system cannot say.
std::filesystem::path ownExecutablePath();

}  // namespace tavro
