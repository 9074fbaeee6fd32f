// Showing a file selected in the desktop's file browser.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro {

// One program with its arguments.
struct RevealCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
};

// The programs that ask the desktop to show `path`, best first: the caller runs
// each in turn until one exits with 0, and ignores a missing or failing one.
std::vector<RevealCommand> revealCommands(const std::filesystem::path& path);

}  // namespace tavro
