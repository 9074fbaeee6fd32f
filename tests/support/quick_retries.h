// Download options whose retries follow each other at once, so a test of a
// failing server does not sit through the real pauses.
#pragma once

#include <chrono>

#include "downloads/stream_download.h"

namespace tavro::test {

inline DownloadOptions quickRetries(std::chrono::milliseconds idle = std::chrono::seconds(5)) {
  using std::chrono::milliseconds;
  return {.idle = idle, .retryPauses = {milliseconds(10), milliseconds(10), milliseconds(10), milliseconds(10), milliseconds(10)}};
}

}  // namespace tavro::test
