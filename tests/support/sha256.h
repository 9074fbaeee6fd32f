// The SHA-256 of a file, for tests that name the exact file a download must give.
#pragma once

#include <filesystem>
#include <string>

namespace tavro::test {

// Lower-case hex, as sha256sum prints it; computed by python3's hashlib, which
// the fixture servers need anyway.
std::string sha256Of(const std::filesystem::path& file);

}  // namespace tavro::test
