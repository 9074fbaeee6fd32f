// When a transfer pauses and when it gives up, with the time passed in.
#include <gtest/gtest.h>

#include "downloads/retry_clock.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;
using Clock = RetryClock::Clock;

const Clock::time_point T0 = Clock::time_point() + 1h;

TEST(RetryClock, PausesGrowUntilSpentAndOnePauseServesEveryBreakInIt) {
  RetryClock clock({1s, 2s});
  EXPECT_FALSE(clock.paused(T0));
  EXPECT_TRUE(clock.broke(T0, 100, "first"));
  EXPECT_TRUE(clock.paused(T0 + 999ms));
  EXPECT_FALSE(clock.paused(T0 + 1s));
  EXPECT_EQ(clock.pauseEnds(), T0 + 1s);
  EXPECT_TRUE(clock.retrying());
  // Another connection breaking inside the pause uses no pause of its own.
  EXPECT_TRUE(clock.broke(T0 + 500ms, 100, "second"));
  EXPECT_EQ(clock.pauseEnds(), T0 + 1s);
  EXPECT_TRUE(clock.broke(T0 + 1s, 100, "third"));
  EXPECT_EQ(clock.pauseEnds(), T0 + 3s);
  EXPECT_FALSE(clock.broke(T0 + 3s, 100, "fourth"));
}

TEST(RetryClock, APauseTheServerAskedForReplacesTheListsAndLengthensOneRunning) {
  RetryClock clock({1s, 2s});
  EXPECT_TRUE(clock.broke(T0, 0, "The server said 429.", 60s));
  EXPECT_EQ(clock.pauseEnds(), T0 + 60s);
  // A break inside the pause that asks for more waits longer; one that asks
  // for less, or nothing, changes nothing.
  EXPECT_TRUE(clock.broke(T0 + 10s, 0, "The server said 503.", 70s));
  EXPECT_EQ(clock.pauseEnds(), T0 + 80s);
  EXPECT_TRUE(clock.broke(T0 + 20s, 0, "The server said 503.", 1s));
  EXPECT_TRUE(clock.broke(T0 + 20s, 0, "The server said 503."));
  EXPECT_EQ(clock.pauseEnds(), T0 + 80s);
  // The asked pause used up the first retry: the list goes on with its second.
  EXPECT_TRUE(clock.broke(T0 + 80s, 0, "The server said 503."));
  EXPECT_EQ(clock.pauseEnds(), T0 + 82s);
  EXPECT_FALSE(clock.broke(T0 + 82s, 0, "The server said 429.", 1s));
}

TEST(RetryClock, ARetriedRequestThatGetsFurtherEarnsThePausesAgain) {
  struct Case {
    const char* what;
    bool retried;
    std::int64_t reached;
    bool pausesAgain;  // the next break gets the first pause again
  };
  const Case cases[] = {
      {"a retry past the furthest point", true, 101, true},
      {"a retry that only catches up", true, 100, false},
      {"a request opened before the break", false, 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RetryClock clock({1s, 2s});
    ASSERT_TRUE(clock.broke(T0, 100, "broke"));
    clock.progressed(c.retried, c.reached);
    ASSERT_TRUE(clock.broke(T0 + 1s, 100, "broke"));
    EXPECT_EQ(clock.pauseEnds(), T0 + (c.pausesAgain ? 2s : 3s));
  }
}

TEST(RetryClock, StartingOverIsAllowedOncePerPauseThenTheLastFailureIsTheMessage) {
  RetryClock quiet({1s, 1s});
  EXPECT_EQ(quiet.startOver(), std::nullopt);
  EXPECT_EQ(quiet.startOver(), std::nullopt);
  EXPECT_EQ(quiet.startOver(), "The download stopped: the file changed on the server while it was downloading.");

  RetryClock broken({1s});
  ASSERT_TRUE(broken.broke(T0, 0, "The server said 503."));
  EXPECT_EQ(broken.startOver(), std::nullopt);
  EXPECT_EQ(broken.startOver(), "The server said 503.");
}

}  // namespace
}  // namespace tavro
