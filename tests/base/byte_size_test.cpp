/*
 * Compares decimalSize with the exact text expected for byte counts from zero up to the petabyte
 * range.
 */
#include "base/byte_size.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(DecimalSize, OneDecimalInThousandsAndNeverAThousandOfAUnit) {
  // Rounding decides the unit: 999'949 is 999.949 kB and prints as 999.9 kB, while 999'950 would
  // round to 1000.0 and so moves up to 1.0 MB.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1.0 kB"},
      {1500, "1.5 kB"},
      {999'949, "999.9 kB"},
      {999'950, "1.0 MB"},  // not "1000.0 kB"
      {41'943'040, "41.9 MB"},
      {2'300'000'000, "2.3 GB"},
      {1'100'000'000'000, "1.1 TB"},
      {8'000'000'000'000'000, "8.0 PB"},
      {9'000'000'000'000'000'000, "9000.0 PB"},  // the largest unit goes on counting
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(decimalSize(bytes), text) << bytes;
}

}  // namespace
}  // namespace tavro
