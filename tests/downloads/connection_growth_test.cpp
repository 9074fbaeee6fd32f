// How many connections growth wants, fed rates as a transfer would measure them.
#include <gtest/gtest.h>

#include <vector>

#include "downloads/connection_growth.h"

namespace tavro {
namespace {

constexpr double MB = 1e6;

struct Step {
  int connections;  // measured at; 0 for a refusal with `rate` the connections that worked
  double rate;
};

struct Case {
  const char* what;
  int start;
  int ceiling;
  std::vector<Step> steps;
  std::vector<int> targets;  // wanted after each step
  bool stoppedEarly;
};

TEST(ConnectionGrowth, GrowsWhileTheTotalRisesWithTheCount) {
  const double perConnection = 16 * MB;  // a server that limits each connection
  const std::vector<Case> cases = {
      {"each connection throttled: 1, 4, 8, 16",
       4, 16,
       {{1, perConnection}, {4, 4 * perConnection}, {8, 8 * perConnection}, {16, 16 * perConnection}},
       {4, 8, 16, 16}, false},
      {"nearly in proportion is enough",
       4, 16,
       {{1, 100 * MB}, {4, 320 * MB}, {8, 560 * MB}},
       {4, 8, 16}, false},
      {"a link that is full at 4 connections: no more than 4",
       4, 16,
       {{1, 900 * MB}, {4, 1500 * MB}},
       {4, 4}, true},
      {"a link full at 4 from the start: a lower rate changes nothing",
       4, 16,
       {{1, 900 * MB}, {4, 700 * MB}},
       {4, 4}, true},
      {"a doubling that pays less than in proportion, then one at a time",
       4, 16,
       {{1, 10 * MB}, {4, 40 * MB}, {8, 60 * MB}, {9, 67 * MB}, {10, 70 * MB}},
       {4, 8, 9, 10, 9}, true},
      {"a doubling that does not pay goes back to the count before it",
       4, 16,
       {{1, 10 * MB}, {4, 40 * MB}, {8, 44 * MB}},
       {4, 8, 4}, true},
      {"later windows change nothing once a step went back",
       4, 16,
       {{1, 10 * MB}, {4, 40 * MB}, {8, 44 * MB}, {4, 40 * MB}, {8, 80 * MB}},
       {4, 8, 4, 4, 4}, true},
      {"windows at another count than the one asked for do not count",
       4, 16,
       {{1, 10 * MB}, {2, 5 * MB}, {3, 1 * MB}, {4, 40 * MB}, {6, 1 * MB}},
       {4, 4, 4, 8, 8}, false},
      {"one at a time stops at the ceiling",
       4, 10,
       {{1, 10 * MB}, {4, 40 * MB}, {8, 60 * MB}, {9, 67 * MB}, {10, 80 * MB}},
       {4, 8, 9, 10, 10}, false},
      {"doubling stops at the ceiling",
       4, 6,
       {{1, 10 * MB}, {4, 40 * MB}, {6, 60 * MB}},
       {4, 6, 6}, false},
      {"a host known to stop at 9 starts there",
       9, 16,
       {{1, 10 * MB}, {9, 60 * MB}},
       {9, 9}, true},
      {"a refusal ends growth at the number that worked",
       4, 16,
       {{1, 10 * MB}, {4, 40 * MB}, {0, 6}, {8, 80 * MB}},
       {4, 8, 6, 6}, false},
      {"a refusal below the start",
       4, 16,
       {{1, 10 * MB}, {0, 2}, {4, 40 * MB}},
       {4, 2, 2}, false},
      {"a host that refused the 2nd connection stays on one",
       4, 1,
       {{1, 10 * MB}},
       {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionGrowth growth(c.start, c.ceiling);
    EXPECT_EQ(growth.target(), 1) << "one connection first";
    ASSERT_EQ(c.steps.size(), c.targets.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.connections == 0)
        growth.refused(static_cast<int>(step.rate));
      else
        growth.measured(step.connections, step.rate);
      EXPECT_EQ(growth.target(), c.targets[i]) << "after step " << i;
    }
    EXPECT_EQ(growth.stoppedEarly(), c.stoppedEarly);
  }
}

}  // namespace
}  // namespace tavro
