// tools/range_fixture.py on a loopback port: a file server that drops, ignores
// ranges, lies about them, changes its file or refuses, as the address's query asks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/helper_process.h"

namespace tavro::test {

// What the server has done so far, over all addresses.
struct FixtureStats {
  long requests = 0;
  std::int64_t bodyBytesSent = 0;
  long rangeRequests = 0;
  long mostAnswersAtOnce = 0;
  long refusedByCap = 0;  // requests over an address's cap
};

class RangeFixture {
 public:
  // Serves `v1`, and `v2` once an address with changeafter has answered once.
  RangeFixture(const std::filesystem::path& v1, const std::filesystem::path& v2);

  // "http://127.0.0.1:<port>" + path (with its query).
  std::string url(const std::string& path) const;
  FixtureStats stats() const;

 private:
  std::unique_ptr<HelperProcess> process_;
  int port_ = 0;
};

}  // namespace tavro::test
