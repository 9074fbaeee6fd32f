// Who fetches which bytes: the plan driven by request ids, with no socket.
#include <gtest/gtest.h>

#include <vector>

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

// A 40 MB file whose whole answer went to request 1, offered in `shares`.
RangePlan bigFile(int shares) {
  RangePlan plan;
  plan.claimWhole(1);
  plan.takeWhole(1, 40 * MB, 40 * MB, shares);
  return plan;
}

TEST(RangePlan, SharesAreAskedToTheEndAndTakeTheirBytesOnlyWhenAnswered) {
  RangePlan plan = bigFile(4);
  EXPECT_FALSE(plan.wantsWhole());
  EXPECT_EQ(plan.length(), 40 * MB);
  EXPECT_EQ(plan.claimShare(2), (ByteSpan{10 * MB, 40 * MB}));
  EXPECT_EQ(plan.claimShare(3), (ByteSpan{20 * MB, 40 * MB}));
  EXPECT_EQ(plan.claimShare(4), (ByteSpan{30 * MB, 40 * MB}));
  EXPECT_FALSE(plan.hasShares());
  EXPECT_TRUE(plan.tentative(2));
  EXPECT_EQ(plan.accept(2, 10 * MB, 100), 0);

  // Until a share is answered the first request keeps its whole range.
  EXPECT_EQ(writeAll(plan, 1, 0, 12 * MB), 12 * MB);
  EXPECT_TRUE(plan.confirm(3));
  // The first request got past the start of share 2: that share has nothing left.
  EXPECT_FALSE(plan.confirm(2));
  EXPECT_EQ(plan.accept(2, 10 * MB, 100), 0);
  // Share 4 takes the upper part of share 3's bytes.
  EXPECT_TRUE(plan.confirm(4));
  EXPECT_EQ(writeAll(plan, 1, 12 * MB, 20 * MB), 8 * MB);
  EXPECT_TRUE(plan.finished(1));
  EXPECT_EQ(writeAll(plan, 3, 20 * MB, 20 * MB), 10 * MB);
  EXPECT_EQ(writeAll(plan, 4, 30 * MB, 20 * MB), 10 * MB);
  EXPECT_TRUE(plan.written().missing(40 * MB).empty());
}

// Writes what request `id` may write of `size` bytes arriving at `offset`,
// passing over what its rival wrote, as a racing connection does.
std::int64_t race(RangePlan& plan, RequestId id, std::int64_t offset, std::int64_t size) {
  const std::int64_t passed = plan.passOver(id, offset, size);
  return writeAll(plan, id, offset + passed, size - passed);
}

// A 10 MB file whose whole answer went to request 1, which wrote 9 MB of it.
RangePlan nineOfTen() {
  RangePlan plan;
  plan.claimWhole(1);
  plan.takeWhole(1, 10 * MB, 10 * MB, 1);
  writeAll(plan, 1, 0, 9 * MB);
  return plan;
}

TEST(RangePlan, ARaceWritesEachByteOnceAndTheFirstToTheEndWins) {
  for (const bool holderWins : {false, true}) {
    SCOPED_TRACE(holderWins ? "the holder wakes up and wins" : "the racer wins");
    RangePlan plan = nineOfTen();
    ASSERT_TRUE(plan.raceable(1));
    EXPECT_EQ(plan.claimRace(2, 1), (ByteSpan{9 * MB, 10 * MB}));
    EXPECT_FALSE(plan.raceable(1)) << "one racer per range";
    EXPECT_EQ(plan.claimHalf(3, 1), std::nullopt) << "a raced range is not halved";
    // The holder gets a little further before the racer's answer comes.
    EXPECT_EQ(writeAll(plan, 1, 9 * MB, 100), 100);
    EXPECT_TRUE(plan.confirm(2));
    // The racer passes over those 100 bytes and writes what follows.
    EXPECT_EQ(race(plan, 2, 9 * MB, 1000), 900);
    if (holderWins) {
      // The holder passes over the racer's bytes and writes the rest.
      EXPECT_EQ(race(plan, 1, 9 * MB + 100, MB - 100), MB - 1000);
      EXPECT_TRUE(plan.finished(1));
      EXPECT_TRUE(plan.overtaken(2));
      EXPECT_FALSE(plan.overtaken(1));
    } else {
      EXPECT_EQ(race(plan, 2, 9 * MB + 1000, MB - 1000), MB - 1000);
      EXPECT_TRUE(plan.overtaken(1));
      EXPECT_FALSE(plan.overtaken(2));
    }
    EXPECT_EQ(plan.written().total(), 10 * MB);
    EXPECT_TRUE(plan.written().missing(10 * MB).empty());
    EXPECT_FALSE(plan.hasWaiting());
  }
}

TEST(RangePlan, WhenOneOfARaceBreaksTheOtherCarriesOnAlone) {
  for (const bool racerAnswered : {false, true}) {
    SCOPED_TRACE(racerAnswered ? "after the racer's answer" : "before the racer's answer");
    RangePlan plan = nineOfTen();
    ASSERT_TRUE(plan.claimRace(2, 1));
    if (racerAnswered) {
      ASSERT_TRUE(plan.confirm(2));
    }
    ASSERT_EQ(writeAll(plan, 1, 9 * MB, 100), 100);
    plan.release(1);
    EXPECT_FALSE(plan.hasWaiting()) << "the racer holds those bytes";
    if (!racerAnswered) {
      EXPECT_TRUE(plan.confirm(2));
    }
    EXPECT_EQ(race(plan, 2, 9 * MB, MB), MB - 100);
    EXPECT_TRUE(plan.finished(2));
    EXPECT_EQ(plan.written().total(), 10 * MB);
  }
}

TEST(RangePlan, AnAddedRequestThatIsRefusedLeavesItsBytesWithTheHolder) {
  RangePlan plan = bigFile(4);
  for (RequestId id : {2, 3, 4}) {
    ASSERT_TRUE(plan.claimShare(id));
    plan.release(id);
  }
  EXPECT_FALSE(plan.hasWaiting());
  EXPECT_EQ(writeAll(plan, 1, 0, 40 * MB), 40 * MB);

  // The same for a half.
  RangePlan halved = bigFile(1);
  writeAll(halved, 1, 0, 4 * MB);
  EXPECT_EQ(halved.claimHalf(2, MB), (ByteSpan{22 * MB, 40 * MB}));
  halved.release(2);
  EXPECT_FALSE(halved.hasWaiting());
  EXPECT_EQ(writeAll(halved, 1, 4 * MB, 40 * MB), 36 * MB);
}

TEST(RangePlan, AHalfIsOfTheLargestRemainderWithNoAddedRequestPendingInIt) {
  RangePlan plan = bigFile(2);
  ASSERT_EQ(plan.claimShare(2), (ByteSpan{20 * MB, 40 * MB}));
  writeAll(plan, 1, 0, 4 * MB);
  // Request 1 holds more than the answered half has left, but a share waits inside it.
  EXPECT_EQ(plan.claimHalf(3, MB), std::nullopt);
  ASSERT_TRUE(plan.confirm(2));
  EXPECT_EQ(plan.claimHalf(3, MB), (ByteSpan{30 * MB, 40 * MB}));
  // One half at a time from each holder; request 1 is next.
  EXPECT_EQ(plan.claimHalf(4, MB), (ByteSpan{12 * MB, 20 * MB}));
  EXPECT_EQ(plan.claimHalf(5, MB), std::nullopt);
  ASSERT_TRUE(plan.confirm(4));
  EXPECT_EQ(writeAll(plan, 1, 4 * MB, 20 * MB), 8 * MB);
  // No half smaller than the smallest allowed.
  EXPECT_EQ(plan.claimHalf(6, 6 * MB), std::nullopt);
}

TEST(RangePlan, SharesWhoseHolderEndsKeepTheirPartsForTheirAnswers) {
  RangePlan plan = bigFile(4);
  ASSERT_TRUE(plan.claimShare(2));
  ASSERT_TRUE(plan.claimShare(3));
  writeAll(plan, 1, 0, 5 * MB);
  plan.release(1);
  // The share not yet offered waits on its own, as does what lies before the first.
  EXPECT_EQ(plan.claimWaiting(4), (ByteSpan{5 * MB, 10 * MB}));
  EXPECT_EQ(plan.claimWaiting(5), (ByteSpan{30 * MB, 40 * MB}));
  EXPECT_FALSE(plan.hasWaiting());
  ASSERT_TRUE(plan.confirm(2));
  EXPECT_EQ(writeAll(plan, 2, 10 * MB, 30 * MB), 10 * MB);
  // Refused after all: its part waits.
  plan.release(3);
  EXPECT_EQ(plan.claimWaiting(6), (ByteSpan{20 * MB, 30 * MB}));
}

TEST(RangePlan, AHolderThatEndsBeforeItsSharesAreOfferedLeavesEachShareWaitingOnItsOwn) {
  RangePlan plan = bigFile(4);
  writeAll(plan, 1, 0, 8 * MB);
  plan.release(1);
  EXPECT_FALSE(plan.hasShares());
  for (const ByteSpan span : {ByteSpan{8 * MB, 10 * MB}, ByteSpan{10 * MB, 20 * MB}, ByteSpan{20 * MB, 30 * MB},
                              ByteSpan{30 * MB, 40 * MB}})
    EXPECT_EQ(plan.claimWaiting(2 + (span.from / MB)), span);
  EXPECT_FALSE(plan.hasWaiting());
}

TEST(RangePlan, ASharePastWhatTheHolderWroteIsNeverOffered) {
  RangePlan plan = bigFile(4);
  writeAll(plan, 1, 0, 12 * MB);
  EXPECT_EQ(plan.claimShare(2), (ByteSpan{20 * MB, 40 * MB}));
}

TEST(RangePlan, SharesOfferedLaterSplitWhatTheHolderStillLacksOnce) {
  RangePlan plan = bigFile(1);
  EXPECT_FALSE(plan.hasShares());
  writeAll(plan, 1, 0, 4 * MB);
  plan.offerShares(1, 4);
  EXPECT_EQ(plan.claimShare(2), (ByteSpan{13 * MB, 40 * MB}));
  // Offered once: shares still waiting are not offered again.
  plan.offerShares(1, 8);
  EXPECT_EQ(plan.claimShare(3), (ByteSpan{22 * MB, 40 * MB}));
  EXPECT_EQ(plan.claimShare(4), (ByteSpan{31 * MB, 40 * MB}));
  EXPECT_FALSE(plan.hasShares());
  // A holder gone, or one whose range another took part of, offers nothing.
  plan.offerShares(7, 4);
  EXPECT_TRUE(plan.confirm(4));
  plan.offerShares(1, 4);
  EXPECT_FALSE(plan.hasShares());
}

TEST(RangePlan, NoShareIsOfferedSmallerThanTheSmallestShare) {
  struct Case {
    std::int64_t lacks;  // what the holder still lacks when the shares are offered
    int asked;
    std::vector<std::int64_t> starts;  // where the shares offered start, first to last
  };
  for (const Case& c : {Case{40 * MB, 16, {4 * MB, 8 * MB, 12 * MB, 16 * MB, 20 * MB, 24 * MB, 28 * MB, 32 * MB, 36 * MB}},
                        Case{40 * MB, 4, {10 * MB, 20 * MB, 30 * MB}},
                        Case{10 * MB, 8, {35 * MB}},
                        Case{8 * MB, 4, {36 * MB}},
                        Case{8 * MB - 1, 4, {}},
                        Case{3 * MB, 2, {}}}) {
    SCOPED_TRACE(c.lacks);
    RangePlan plan = bigFile(1);
    writeAll(plan, 1, 0, 40 * MB - c.lacks);
    plan.offerShares(1, c.asked);
    std::vector<std::int64_t> starts;
    for (RequestId id = 2; const auto share = plan.claimShare(id); ++id) {
      EXPECT_EQ(share->to, 40 * MB);
      starts.push_back(share->from);
    }
    EXPECT_EQ(starts, c.starts);
  }
}

TEST(RangePlan, AWholeAnswerThatIsOnlyTheFilesFirstPartLeavesTheRestWaiting) {
  RangePlan plan;
  plan.claimWhole(1);
  plan.takeWhole(1, 40 * MB, MB, 4);
  EXPECT_FALSE(plan.hasShares());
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
  // Kept for it, but its own only once answered.
  EXPECT_FALSE(plan.tentative(1));
  EXPECT_EQ(plan.accept(1, 100, 50), 0);
  ASSERT_TRUE(plan.confirm(1));
  ASSERT_TRUE(plan.confirm(2));
  writeAll(plan, 1, 100, 50);
  plan.release(1);
  writeAll(plan, 2, 500, 10);
  plan.drop(2);
  EXPECT_EQ(plan.claimWaiting(3), (ByteSpan{150, 400}));
  EXPECT_FALSE(plan.hasWaiting());
  EXPECT_EQ(plan.written().spans(), (std::vector<ByteSpan>{{0, 150}, {400, 510}}));
  // A request that was never answered gives its span back whole.
  plan.release(3);
  EXPECT_EQ(plan.claimWaiting(4), (ByteSpan{150, 400}));

  plan.reset();
  EXPECT_TRUE(plan.wantsWhole());
  EXPECT_TRUE(plan.written().empty());
  EXPECT_EQ(plan.length(), -1);
}

}  // namespace
}  // namespace tavro
