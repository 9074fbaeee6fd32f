// Content-Range fields as servers write them, good and bad.
#include <gtest/gtest.h>

#include "downloads/content_range.h"

namespace tavro {
namespace {

TEST(ContentRange, OnlyASatisfiedByteRangeIsRead) {
  struct Case {
    const char* field;
    std::optional<std::int64_t> first;
    std::int64_t last;
    std::int64_t total;
  };
  const Case cases[] = {
      {"bytes 0-99/1000", 0, 99, 1000},
      {"bytes 900-999/1000", 900, 999, 1000},
      {"bytes 5-5/*", 5, 5, -1},
      {"bytes 5-1/1000", std::nullopt, 0, 0},     // last before first
      {"bytes 0-999/999", std::nullopt, 0, 0},    // ends past the total
      {"bytes */1000", std::nullopt, 0, 0},       // the unsatisfied form of a 416
      {"bytes 0-99/1000x", std::nullopt, 0, 0},
      {"items 0-99/1000", std::nullopt, 0, 0},
      {"bytes -1-99/1000", std::nullopt, 0, 0},
      {"", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    const auto range = parseContentRange(c.field);
    ASSERT_EQ(range.has_value(), c.first.has_value()) << c.field;
    if (!range) continue;
    EXPECT_EQ(range->first, *c.first) << c.field;
    EXPECT_EQ(range->last, c.last) << c.field;
    EXPECT_EQ(range->total, c.total) << c.field;
  }
}

}  // namespace
}  // namespace tavro
