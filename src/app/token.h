// The access token every panel request must carry.
#pragma once

#include <filesystem>
#include <string>

namespace tavro {

// Reads the token at `file` (text trimmed of white space, kept when longer than
// 31 characters; the file is made owner-only when others could read it, and
// one owned by another user is never used), or
// makes a new one of 64 lower-case hexadecimal characters and writes it there
// with mode 0600. A failed write is not fatal: the new token is returned anyway.
std::string loadOrCreateToken(const std::filesystem::path& file);

// Waits until the token file's contents are on disk. Slow on a busy disk, so
// run off the start-up path, after the listeners are open.
void syncTokenFile(const std::filesystem::path& file);

// 32 bytes from the system's secure random source as 64 lower-case hex digits.
std::string newToken();

}  // namespace tavro
