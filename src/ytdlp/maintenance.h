// Knowing the installed yt-dlp version and keeping the tool current.
#pragma once

#include <string>
#include <utility>

namespace tavro {

void refreshVersion();
// (ok, the one line shown to the user). Never throws.
std::pair<bool, std::string> updateYtDlp();
void autoUpdate();

}  // namespace tavro
