// The pause a Retry-After field asks for, in seconds or as a date.
#include <gtest/gtest.h>

#include "downloads/retry_after.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;

TEST(RetryAfter, SecondsAndDatesAskForAPauseOfAtMostFiveMinutes) {
  // Wed, 21 Oct 2026 07:28:00 GMT
  const auto now = std::chrono::system_clock::from_time_t(1792567680);
  struct Case {
    const char* value;
    std::optional<std::chrono::milliseconds> pause;
  };
  const Case cases[] = {
      {"2", 2s},
      {" 120 ", 120s},
      {"0", 0s},
      {"301", 5min},
      {"000000000000000000000007", 7s},
      {"99999999999999999999999", 5min},
      {"Wed, 21 Oct 2026 07:29:30 GMT", 90s},
      {"Wednesday, 21-Oct-26 07:28:10 GMT", 10s},  // the obsolete forms HTTP still allows
      {"Wed Oct 21 07:28:20 2026", 20s},
      {"Wed, 21 Oct 2026 08:28:00 GMT", 5min},
      {"Wed, 21 Oct 2026 07:00:00 GMT", 0s},  // already past
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(askedPause(c.value, now), c.pause);
  }
}

}  // namespace
}  // namespace tavro
