// When a request counts as too slow, with the time passed in.
#include <gtest/gtest.h>

#include "downloads/pace_watch.h"

namespace tavro {
namespace {

TEST(PaceWatch, LessThanAKibibyteASecondOverAWholeWindowIsTooSlow) {
  using namespace std::chrono_literals;
  const auto T0 = PaceWatch::Clock::time_point() + 1h;
  PaceWatch silent(1s, T0);
  EXPECT_FALSE(silent.tooSlow(T0 + 999ms)) << "not a whole window yet";
  EXPECT_TRUE(silent.tooSlow(T0 + 1s));

  // A burst, then nothing: too slow once the burst is a window behind.
  PaceWatch burst(1s, T0);
  burst.received(T0 + 500ms, 2000);
  EXPECT_FALSE(burst.tooSlow(T0 + 1s));
  EXPECT_FALSE(burst.tooSlow(T0 + 1400ms));
  EXPECT_TRUE(burst.tooSlow(T0 + 1600ms));
  EXPECT_TRUE(burst.usable());

  // A steady 2 bytes a second never earns anything back.
  PaceWatch trickle(1s, T0);
  for (int tenth = 1; tenth <= 30; ++tenth) trickle.received(T0 + tenth * 100ms, tenth % 5 == 0 ? 1 : 0);
  EXPECT_TRUE(trickle.tooSlow(T0 + 3s));
  EXPECT_FALSE(trickle.usable());

  // A steady 2 KiB a second is fine however long it lasts.
  PaceWatch steady(1s, T0);
  for (int tenth = 1; tenth <= 100; ++tenth) {
    steady.received(T0 + tenth * 100ms, 205);
    EXPECT_FALSE(steady.tooSlow(T0 + tenth * 100ms)) << tenth;
  }
}

}  // namespace
}  // namespace tavro
