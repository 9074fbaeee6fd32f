// A recording stand-in for a system program (tests/tools/recording-stand-in).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro::test {

// Puts the stand-in into `toolsDir` as `name`; it exits with `status`.
void linkStandIn(const std::filesystem::path& toolsDir, const std::string& name, int status = 0);

// The arguments the stand-in `name` in `toolsDir` got last; nothing when it never ran.
std::optional<std::vector<std::string>> standInArgs(const std::filesystem::path& toolsDir, const std::string& name);

}  // namespace tavro::test
