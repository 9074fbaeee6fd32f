// The record of what is on disk: spans merge when they touch or overlap, and
// the gaps are exactly what they leave out.
#include <gtest/gtest.h>

#include "downloads/byte_ranges.h"

namespace tavro {
namespace {

// Checks the merged spans, the gaps and the total after each row's spans were added in the order
// given.
TEST(ByteRanges, SpansMergeAndTheGapsAreTheRest) {
  struct Case {
    const char* what;
    std::vector<ByteSpan> added;
    std::vector<ByteSpan> spans;
    std::vector<ByteSpan> gaps;  // of [0, 100)
  };
  // Spans are half-open, so {0, 10} and {10, 20} touch without sharing a byte and become {0, 20}.
  // A span whose end is not past its start, such as {9, 3}, adds nothing. In the bridging row {15,
  // 55} reaches all three earlier spans and leaves the single span {10, 60}.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {{0, 100}}},
      {"empty spans are dropped", {{5, 5}, {9, 3}}, {}, {{0, 100}}},
      {"touching", {{0, 10}, {10, 20}}, {{0, 20}}, {{20, 100}}},
      {"overlapping, out of order", {{30, 50}, {10, 35}}, {{10, 50}}, {{0, 10}, {50, 100}}},
      {"one inside another", {{10, 60}, {20, 30}}, {{10, 60}}, {{0, 10}, {60, 100}}},
      {"one bridging several", {{10, 20}, {30, 40}, {50, 60}, {15, 55}}, {{10, 60}}, {{0, 10}, {60, 100}}},
      {"apart", {{90, 100}, {0, 10}}, {{0, 10}, {90, 100}}, {{10, 90}}},
      {"everything", {{0, 50}, {50, 100}}, {{0, 100}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteRanges ranges;
    for (const ByteSpan& span : c.added) ranges.add(span);
    EXPECT_EQ(ranges.spans(), c.spans);
    EXPECT_EQ(ranges.missing(100), c.gaps);
    std::int64_t total = 0;
    // Summed from the expected spans, so a byte covered twice must be counted once.
    for (const ByteSpan& span : c.spans) total += span.to - span.from;
    EXPECT_EQ(ranges.total(), total);
  }
}

TEST(ByteRanges, AnOffsetIsContainedFromASpansStartToJustBeforeItsEnd) {
  ByteRanges ranges;
  ranges.add({10, 20});
  ranges.add({30, 40});
  for (std::int64_t offset : {10, 19, 30, 39}) EXPECT_TRUE(ranges.contains(offset)) << offset;
  // 20 is the end of the first span and is already outside it; 29 and 40 test the edges of the
  // second.
  for (std::int64_t offset : {0, 9, 20, 29, 40}) EXPECT_FALSE(ranges.contains(offset)) << offset;
}

}  // namespace
}  // namespace tavro
