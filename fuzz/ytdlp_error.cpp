// Fuzzes the reduction of yt-dlp's error output to one sentence.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ytdlp/ytdlp_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string err(reinterpret_cast<const char*>(data), size);
  (void)tavro::ytdlpError(err);
  return 0;
}
