// The system program that extracts a zip archive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro {

struct ToolCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
};

// Extracts `archive` into the folder `dest`; exit status 0 means success.
ToolCommand unzipCommand(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace tavro
