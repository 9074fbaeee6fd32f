#include "platform/hevc_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace tavro {
namespace {

// Main and Main 10 are 4:2:0 profiles: without a pinned pixel format a 4:2:2 or
// 4:4:4 source makes the encoder fail (or pick another profile) on either row.
TEST(HevcEncoder, PinsAFourTwoZeroPixelFormatOfTheRightDepth) {
  struct Case {
    bool tenBit;
    std::string profile;
    std::set<std::string> formats;  // the 4:2:0 formats of that depth, as each row names them
  };
  const Case cases[] = {{false, "main", {"yuv420p", "nv12"}}, {true, "main10", {"yuv420p10le", "p010le"}}};
  for (const auto& c : cases) {
    const auto args = hevcEncoderArgs("3000000", "4500000", c.tenBit);
    const auto profile = std::find(args.begin(), args.end(), "-profile:v");
    ASSERT_TRUE(profile != args.end() && profile + 1 != args.end()) << c.profile;
    EXPECT_EQ(profile[1], c.profile);
    const auto format = std::find(args.begin(), args.end(), "-pix_fmt");
    ASSERT_TRUE(format != args.end() && format + 1 != args.end()) << c.profile;
    EXPECT_TRUE(c.formats.count(format[1])) << format[1];
  }
}

}  // namespace
}  // namespace tavro
