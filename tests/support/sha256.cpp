/*
 * Runs python3 as a child process and returns the digest it prints, throwing when that fails.
 */
#include "support/sha256.h"

#include <chrono>
#include <stdexcept>

#include "media/process.h"

namespace tavro::test {

std::string sha256Of(const std::filesystem::path& file) {
  const RunResult result = runWithin(
      std::chrono::seconds(60), "/usr/bin/env",
      {"python3", "-c", "import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())",
       file.string()});
  // print adds a newline to the 64 hex digits, hence 65.
  if (result.code != 0 || result.out.size() != 65) throw std::runtime_error("no SHA-256 of " + file.string());
  return result.out.substr(0, 64);
}

}  // namespace tavro::test
