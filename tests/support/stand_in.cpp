#include "support/stand_in.h"

#include <fstream>

namespace tavro::test {

void linkStandIn(const std::filesystem::path& toolsDir, const std::string& name, int status) {
  std::filesystem::create_directories(toolsDir);
  std::filesystem::create_symlink(std::filesystem::path(TAVRO_TEST_TOOLS_DIR) / "recording-stand-in", toolsDir / name);
  if (status != 0) std::ofstream(toolsDir / (name + "-status")) << status;
}

std::optional<std::vector<std::string>> standInArgs(const std::filesystem::path& toolsDir, const std::string& name) {
  std::ifstream in(toolsDir / (name + "-args"), std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> args;
  // Splits at NUL bytes, so empty arguments and those with line breaks survive.
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

}  // namespace tavro::test
