// Who fetches which bytes: the plan driven by request ids, with no socket.
#include <gtest/gtest.h>

#include "downloads/range_plan.h"

namespace tavro {
namespace {

constexpr std::int64_t MB = 1024 * 1024;

// Writes everything request `id` may write from `offset`, as a connection would.
std::int64_t writeAll(RangePlan& plan, RequestId id, std::int64_t offset, std::int64_t size) {
  const std::int64_t own = plan.accept(id, offset, size);
  if (own > 0) plan.wrote(id, offset, own);
  return own;
}

TEST(RangePlan, ABigFileIsSharedAndEachRequestWritesOnlyItsOwnBytes) {
  RangePlan plan;
  ASSERT_TRUE(plan.wantsWhole());
  plan.claimWhole(1);
  EXPECT_TRUE(plan.openEnded(1));
  plan.takeWhole(1, 40 * MB, 40 * MB, 4);
  EXPECT_FALSE(plan.wantsWhole());
  EXPECT_EQ(plan.length(), 40 * MB);
  EXPECT_EQ(plan.claimWaiting(2), (ByteSpan{10 * MB, 20 * MB}));
  EXPECT_EQ(plan.claimWaiting(3), (ByteSpan{20 * MB, 30 * MB}));
  EXPECT_EQ(plan.claimWaiting(4), (ByteSpan{30 * MB, 40 * MB}));
  EXPECT_FALSE(plan.hasWaiting());

  // The first request's answer runs on past its share: the rest is not its own.
  EXPECT_EQ(writeAll(plan, 1, 0, 9 * MB), 9 * MB);
  EXPECT_EQ(writeAll(plan, 1, 9 * MB, 2 * MB), 1 * MB);
  EXPECT_TRUE(plan.finished(1));
  // Only the next byte of a request's answer is taken.
  EXPECT_EQ(plan.accept(2, 11 * MB, 100), 0);
  EXPECT_EQ(writeAll(plan, 2, 10 * MB, 100), 100);
  EXPECT_EQ(plan.written().total(), 10 * MB + 100);
}

TEST(RangePlan, AFreeRequestTakesTheUpperHalfOfTheLargestAnsweredRemainder) {
  RangePlan plan;
  plan.claimWhole(1);
  plan.takeWhole(1, 40 * MB, 40 * MB, 2);
  EXPECT_EQ(plan.claimWaiting(2), (ByteSpan{20 * MB, 40 * MB}));
  writeAll(plan, 1, 0, 4 * MB);
  // Request 2 has more left but no answer yet: the answered one is split.
  EXPECT_EQ(plan.claimHalf(3, MB), (ByteSpan{12 * MB, 20 * MB}));
  EXPECT_EQ(writeAll(plan, 1, 4 * MB, 10 * MB), 8 * MB);
  plan.answered(2);
  EXPECT_EQ(plan.claimHalf(4, MB), (ByteSpan{30 * MB, 40 * MB}));
  // No half smaller than the smallest allowed.
  EXPECT_EQ(plan.claimHalf(5, 6 * MB), std::nullopt);
}

TEST(RangePlan, AWholeAnswerThatIsOnlyTheFilesFirstPartLeavesTheRestWaiting) {
  RangePlan plan;
  plan.claimWhole(1);
  plan.takeWhole(1, 40 * MB, MB, 4);
  EXPECT_EQ(writeAll(plan, 1, 0, 2 * MB), MB);
  EXPECT_TRUE(plan.finished(1));
  EXPECT_EQ(plan.claimWaiting(2), (ByteSpan{MB, 40 * MB}));
  EXPECT_FALSE(plan.hasWaiting());
}

TEST(RangePlan, AnEndedRequestsRestWaitsAgainUnlessDropped) {
  RangePlan plan;
  plan.resume(1000, {{0, 100}, {400, 500}});
  EXPECT_FALSE(plan.wantsWhole());
  EXPECT_EQ(plan.claimWaiting(1), (ByteSpan{100, 400}));
  EXPECT_EQ(plan.claimWaiting(2), (ByteSpan{500, 1000}));
  writeAll(plan, 1, 100, 50);
  plan.release(1);
  writeAll(plan, 2, 500, 10);
  plan.drop(2);
  EXPECT_EQ(plan.claimWaiting(3), (ByteSpan{150, 400}));
  EXPECT_FALSE(plan.hasWaiting());
  EXPECT_EQ(plan.written().spans(), (std::vector<ByteSpan>{{0, 150}, {400, 510}}));

  plan.reset();
  EXPECT_TRUE(plan.wantsWhole());
  EXPECT_TRUE(plan.written().empty());
  EXPECT_EQ(plan.length(), -1);
}

}  // namespace
}  // namespace tavro
