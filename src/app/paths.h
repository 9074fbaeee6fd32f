// Where the helper finds its own files.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavro {

// Creates `folder` (and its parents) when missing; the folder itself is made
// readable by its owner only, and tightened to that when found wider.
void makePrivateFolder(const std::filesystem::path& folder);

// The folder of the running executable with every symbolic link resolved.
// `argv0` is the path it was started under; one without "/" was found through
// PATH and says nothing about where the file is, so the system is asked.
std::filesystem::path executableDirectory(std::string_view argv0);

// TAVRO_TOOLS resolved against the working folder when set (null when unset),
// otherwise "tools" inside `exeDir`; never with a trailing separator.
std::filesystem::path toolsDirectory(const char* tavroTools, const std::filesystem::path& exeDir);

}  // namespace tavro
