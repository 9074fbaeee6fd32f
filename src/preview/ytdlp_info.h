// Reducing yt-dlp's metadata for one video to the panel's preview.
#pragma once

#include <nlohmann/json.hpp>

namespace tavro {

// The "stream" probe result for `info`, the object "yt-dlp -J" prints for one
// video (not a playlist). Pure; never throws for any JSON object.
nlohmann::json reduceYtDlpInfo(const nlohmann::json& info);

}  // namespace tavro
