// Previewing a link before it is downloaded.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

// The probe result object for the pasted text, or AcquireError.
nlohmann::json probe(const std::string& pasted);
// How long one tool of a preview (yt-dlp, ffprobe, ffmpeg) may run: a server
// that sends a byte every few seconds would otherwise hold it for ever.
inline constexpr std::chrono::milliseconds PREVIEW_TOOL_LIMIT = std::chrono::seconds(60);

// The "stream" preview of a video-site link, from "yt-dlp -J".
nlohmann::json probeYtDlp(const std::string& url, std::chrono::milliseconds toolLimit = PREVIEW_TOOL_LIMIT);
// The "file" preview of an address that serves a file; `title` is used when
// the server does not name the file. A stopped ffprobe counts as one that
// failed: the answer names the file without stream facts.
nlohmann::json probeFile(const std::string& url, const std::string& title,
                         std::chrono::milliseconds toolLimit = PREVIEW_TOOL_LIMIT);

}  // namespace tavro
