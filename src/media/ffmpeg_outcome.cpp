#include "media/ffmpeg_outcome.h"

#include <sys/stat.h>

namespace tavro {

std::string lastErrorLine(const std::string& err) {
  std::size_t end = err.size();
  // Walks back from the end: "bad\n\n" passes two empty lines, then returns "bad". Stopping at 0
  // keeps end - 1 from wrapping.
  while (end > 0) {
    const std::size_t lf = err.rfind('\n', end - 1);
    const std::size_t begin = lf == std::string::npos ? 0 : lf + 1;
    if (begin < end) return err.substr(begin, end - begin);
    if (lf == std::string::npos) break;
    end = lf;
  }
  return "ffmpeg error";
}

bool wroteOutput(int output) {
  struct stat info {};
  return ::fstat(output, &info) == 0 && info.st_size > 0;
}

}  // namespace tavro
