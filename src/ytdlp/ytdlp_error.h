// Reducing yt-dlp's error report to one sentence for the editor.
#pragma once

#include <string>

namespace tavro {

std::string ytdlpError(const std::string& err);

}  // namespace tavro
