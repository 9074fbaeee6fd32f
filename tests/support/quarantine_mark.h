// Reading back the mark macOS gives files that came from the network.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::test {

// Why files carry no such mark here; empty where they can (macOS).
std::string whyNoQuarantine();

// The "com.apple.quarantine" attribute of `file` (not followed when a link),
// or none when it has none.
std::optional<std::string> quarantineOf(const std::filesystem::path& file);

}  // namespace tavro::test
