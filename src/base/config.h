// Process-wide configuration, fixed once at start-up (see startup.cpp) and read
// without a lock afterwards. The mutable shared state (YTDLP_VERSION, INBOX,
// LAST_PANEL) is read and written only under LOCK (jobs/job.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro {

extern const std::string VERSION;
extern std::uint16_t PORT;
extern std::filesystem::path SUPPORT;
extern std::filesystem::path EXE_DIR;
extern std::filesystem::path TOOLS;
// Lower-case extensions without the dot, in their documented order.
extern const std::vector<std::string> MEDIA_EXT;
extern const std::string BROWSER_UA;
extern std::string TOKEN;

// Guarded by LOCK.
extern std::string YTDLP_VERSION;

// The clock of the browser hand-off; a steady clock so a change of the wall
// clock cannot expire or revive a waiting link.
using HandoffClock = std::chrono::steady_clock;
// Guarded by LOCK: the most recent link handed over from the browser.
extern std::optional<std::pair<std::string, HandoffClock::time_point>> INBOX;
// Guarded by LOCK: when the panel last polled "/inbox"; the distant past at start.
extern HandoffClock::time_point LAST_PANEL;

// True when `lowerExt` (lower case, no dot) is one of MEDIA_EXT.
bool isMediaExt(std::string_view lowerExt);

}  // namespace tavro
