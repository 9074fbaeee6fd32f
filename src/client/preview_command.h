// `tavro preview`: what a link holds, before any download.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "client/helper_api.h"

namespace tavro {

// Asks the helper for the preview of `link` and prints it (the API's JSON with
// `asJson`); writes its picture to `thumbnail` when that is not empty. Returns
// the exit status.
int runPreview(HelperApi& api, const std::string& link, const std::filesystem::path& thumbnail, bool asJson);

// The preview as "Label   value" lines: title, kind, duration, frame rate,
// heights, picture, sound and a codec the panel cannot play.
std::string previewText(const nlohmann::json& preview);

}  // namespace tavro
