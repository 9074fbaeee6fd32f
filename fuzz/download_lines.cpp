// Fuzzes the reading of yt-dlp's tagged "FT", "FF" and "FP" lines: the input is
// split at line feeds and fed line by line to one run, as the runner does.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "jobs/job.h"
#include "ytdlp/download_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavro::Job job("https://example.com/watch", "/tmp");
  tavro::DownloadLines lines(job);
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.handle(std::string(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    const double percent = tavro::locked([&] { return job.percent; });
    if (!(percent >= 0 && percent <= 100)) std::abort();
  }
  (void)lines.finalPath();
  return 0;
}
