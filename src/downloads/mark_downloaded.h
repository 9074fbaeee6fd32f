// Marking a finished download as one that came from the network.
#pragma once

#include <filesystem>

namespace tavro {

// Gives `file` the mark browsers give their downloads (the quarantine attribute
// on macOS), so the system checks it before it is first opened; a link at that
// name is never followed. Nothing happens where there is no such mark.
void markDownloaded(const std::filesystem::path& file);

}  // namespace tavro
