// Showing a file selected in the desktop's file browser.
#pragma once

#include <filesystem>

namespace tavro {

// Asks the desktop to show `path` and waits for the asking program to end.
// Best effort: a missing or failing program is ignored.
void revealInFileBrowser(const std::filesystem::path& path);

}  // namespace tavro
