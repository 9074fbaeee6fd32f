// Small media files made with the system's ffmpeg at test time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::test {

// Runs the system's ffmpeg -y -loglevel error <args> <output>; throws when it fails.
void makeMedia(const std::filesystem::path& output, const std::vector<std::string>& args);

// Common fixtures; `seconds` of lavfi test picture and/or tone.
void makeH264Aac(const std::filesystem::path& output, double seconds = 2);
void makeVp9Opus(const std::filesystem::path& output, double seconds = 2);

// A folder holding ffmpeg and ffprobe links to the system's copies, as a tools folder.
void linkSystemMediaTools(const std::filesystem::path& toolsDir);

// Puts the system's yt-dlp in `toolsDir` behind scripts/yt-dlp-wrapper (as
// "yt-dlp", the real one beside it as "yt-dlp-system"), as scripts/prepare-tools
// does when no release build can be had. False when the system has no yt-dlp.
bool linkSystemYtDlp(const std::filesystem::path& toolsDir);

}  // namespace tavro::test
