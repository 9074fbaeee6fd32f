// How many requests a transfer runs at once, step by step.
#include <gtest/gtest.h>

#include <functional>

#include "downloads/connection_budget.h"

namespace tavro {
namespace {

// BIG is large enough to be split between connections, and SMALL is not.
constexpr std::int64_t BIG = 40LL * 1024 * 1024;
constexpr std::int64_t SMALL = 300000;

TEST(ConnectionBudget, FollowsWhatTheServerShows) {
  struct Case {
    const char* what;
    std::function<void(ConnectionBudget&)> steps;
    std::size_t mayRun;  // requests allowed at once after the steps
    bool splits;
    bool shared;
  };
  const std::vector<Case> cases = {
      {"before any answer", [](ConnectionBudget&) {}, 4, false, false},
      {"a big file served with ranges", [](ConnectionBudget& b) { b.fileTaken(true, BIG); }, 4, true, true},
      {"a small file", [](ConnectionBudget& b) { b.fileTaken(true, SMALL); }, 4, false, false},
      {"a big file without ranges", [](ConnectionBudget& b) { b.fileTaken(false, BIG); }, 4, false, false},
      {"a refusal while two others run",
       [](ConnectionBudget& b) {
         b.fileTaken(true, BIG);
         b.refused(2);
       },
       2, true, true},
      {"ranges the server gets wrong",
       [](ConnectionBudget& b) {
         b.fileTaken(true, BIG);
         b.stayOnOne();
       },
       4, false, false},
      {"a continued big file, not yet confirmed", [](ConnectionBudget& b) { b.continuing(BIG); }, 1, true, false},
      {"a continued big file, confirmed",
       [](ConnectionBudget& b) {
         b.continuing(BIG);
         b.confirmed();
       },
       4, true, true},
      {"a continued small file, confirmed",
       [](ConnectionBudget& b) {
         b.continuing(SMALL);
         b.confirmed();
       },
       1, false, false},
      {"a start over after the file changed",
       [](ConnectionBudget& b) {
         b.fileTaken(true, BIG);
         b.stayOnOne();
         b.startOver();
         b.fileTaken(true, BIG);
       },
       4, false, false},
      {"a start over of a continued file",
       [](ConnectionBudget& b) {
         b.continuing(BIG);
         b.startOver();
         b.fileTaken(true, BIG);
       },
       4, true, true},
      {"a big file grown to the most",
       [](ConnectionBudget& b) {
         b.fileTaken(true, BIG);
         b.growTo(MAX_CONNECTIONS);
       },
       MAX_CONNECTIONS, true, true},
      {"growth past a refusal",
       [](ConnectionBudget& b) {
         b.fileTaken(true, BIG);
         b.refused(3);
         b.growTo(MAX_CONNECTIONS);
       },
       3, true, true},
      {"a later refusal never raises the count",
       [](ConnectionBudget& b) {
         b.fileTaken(true, BIG);
         b.refused(2);
         b.refused(3);
       },
       2, true, true},
      {"a refusal with nothing else running still lets one run",
       [](ConnectionBudget& b) {
         b.fileTaken(true, BIG);
         b.refused(0);
       },
       1, true, true},
      {"a continued big file wanting one, not yet confirmed",
       [](ConnectionBudget& b) {
         b.continuing(BIG);
         b.growTo(8);
       },
       1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionBudget budget;
    c.steps(budget);
    EXPECT_TRUE(budget.mayOpen(c.mayRun - 1));
    EXPECT_FALSE(budget.mayOpen(c.mayRun));
    EXPECT_EQ(budget.splits(), c.splits);
    EXPECT_EQ(budget.shared(), c.shared);
  }
}

TEST(ConnectionBudget, AHostsCeilingHoldsFromTheStartAndAfterAStartOver) {
  ConnectionBudget budget(2);
  budget.fileTaken(true, BIG);
  budget.growTo(MAX_CONNECTIONS);
  EXPECT_EQ(budget.cap(), 2);
  budget.stayOnOne();
  budget.startOver();
  budget.growTo(MAX_CONNECTIONS);
  EXPECT_EQ(budget.cap(), 2);
}

}  // namespace
}  // namespace tavro
