// Previewing a link before it is downloaded.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

// The probe result object for the pasted text, or AcquireError.
nlohmann::json probe(const std::string& pasted);
// The "stream" preview of a video-site link, from "yt-dlp -J".
nlohmann::json probeYtDlp(const std::string& url);
// The "file" preview of an address that serves a file; `title` is used when
// the server does not name the file.
nlohmann::json probeFile(const std::string& url, const std::string& title);

}  // namespace tavro
