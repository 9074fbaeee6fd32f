/*
 * Reads the process's peak resident size and converts it to MiB, from getrusage on macOS and
 * otherwise from /proc/self/status, with getrusage as the fallback.
 */
#include "platform/peak_memory.h"

#include <sys/resource.h>

#include <cstdio>

namespace tavro {

double peakResidentMiB() {
#if defined(__APPLE__)
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);  // bytes there
#else
  // The kernel's own high-water mark first; ru_maxrss (KiB here) otherwise.
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(status);
    // kib is still -1 when no VmHWM line was parsed, and that falls through to getrusage; 51200 kB
    // gives 50.0.
    if (kib >= 0) return static_cast<double>(kib) / 1024.0;
  }
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
}

}  // namespace tavro
