#include "downloads/disk_room.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

constexpr std::uint64_t MiB = 1ull << 20, GiB = 1ull << 30, TB = 1'000'000'000'000ull;

TEST(DiskRoom, KeepsATenthOfTheVolumeAndNeverMoreThanAGibibyte) {
  struct Case {
    VolumeSpace space;
    std::uint64_t bytes;
    bool room;
  };
  const Case cases[] = {
      {{.size = 256 * MiB, .free = 200 * MiB}, 100'000, true},  // a small volume takes a small archive
      {{.size = 100 * MiB, .free = 20 * MiB}, 10 * MiB, true},  // down to exactly 10 MiB free
      {{.size = 100 * MiB, .free = 20 * MiB}, 10 * MiB + 1, false},
      {{.size = 100 * MiB, .free = 9 * MiB}, 1, false},           // already below it
      {{.size = 8 * TB, .free = 2 * GiB}, GiB, true},            // a large drive keeps 1 GiB, not 400 GB
      {{.size = 8 * TB, .free = 2 * GiB}, GiB + 1, false},
      {{.size = 10 * GiB, .free = 1536 * MiB}, 512 * MiB, true},  // 10 % and 1 GiB meet here
      {{.size = 10 * GiB, .free = 1536 * MiB}, 512 * MiB + 1, false},
      {{.size = 0, .free = 0}, 100 * GiB, true},                 // a volume that reports no size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.space.size << " bytes, " << c.space.free << " free, " << c.bytes << " to write");
    EXPECT_EQ(leavesRoom(c.space, c.bytes), c.room);
  }
  EXPECT_EQ(keptFree(100 * MiB), 10 * MiB);
  EXPECT_EQ(keptFree(8 * TB), GiB);
  EXPECT_EQ(keptFree(0), 0u);
}

}  // namespace
}  // namespace tavro
