// Fuzzes the reduction of yt-dlp's "-J" metadata to the preview; inputs that
// are not a JSON object are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "preview/ytdlp_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json info = nlohmann::json::parse(data, data + size, nullptr, false);
  if (info.is_discarded() || !info.is_object()) return 0;
  const nlohmann::json preview = tavro::reduceYtDlpInfo(info);
  // The answer goes out as JSON text, which must not throw either (invalid UTF-8 would).
  (void)preview.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  return 0;
}
