#include "support/range_fixture.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <httplib.h>

namespace tavro::test {

RangeFixture::RangeFixture(const std::filesystem::path& v1, const std::filesystem::path& v2) {
  const char* path = std::getenv("PATH");
  process_ = std::make_unique<HelperProcess>(HelperOptions{
      .program = std::filesystem::path(TAVRO_TEST_TOOLS_DIR) / "range_fixture.py",
      .env = {{"PATH", path != nullptr ? path : "/usr/bin:/bin"},
              {"RANGE_FIXTURE_V1", v1.string()},
              {"RANGE_FIXTURE_V2", v2.string()}}});
  // Accepts whatever line comes first, which must be the port number: stoi throws when it does not
  // start with one.
  const auto line = process_->waitForLine([](const std::string&) { return true; }, std::chrono::seconds(30));
  if (!line) throw std::runtime_error("the range fixture did not start");
  port_ = std::stoi(*line);
}

std::string RangeFixture::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

FixtureStats RangeFixture::stats() const {
  httplib::Client client("127.0.0.1", port_);
  const auto answer = client.Get("/stats");
  if (!answer || answer->status != 200) throw std::runtime_error("the range fixture did not answer");
  FixtureStats stats;
  std::istringstream(answer->body) >> stats.requests >> stats.bodyBytesSent >> stats.rangeRequests >>
      stats.mostAnswersAtOnce >> stats.refusedByCap;
  return stats;
}

}  // namespace tavro::test
