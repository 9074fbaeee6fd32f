/*
 * Checks how parsePort turns the text of an environment value, or a null pointer, into a port
 * number, with 8767 as the fallback.
 */
#include <gtest/gtest.h>

#include "base/port.h"

namespace tavro {
namespace {

TEST(ParsePort, EnvironmentValues) {
  struct Case {
    const char* value;
    std::uint16_t port;
  };
  // The whole text must be a number from 0 to 65535: 65535 is kept and 65536 falls back. One sign
  // and leading zeros are allowed, so "-0" is port 0.
  const std::vector<Case> cases = {
      {nullptr, 8767}, {"", 8767},       {"abc", 8767},     {"70000", 8767}, {"65536", 8767},
      {" 8000", 8767}, {"8000 ", 8767},  {"+9000", 9000},   {"9000", 9000},  {"65535", 65535},
      {"0", 0},        {"-0", 0},        {"-9000", 8767},   {"+", 8767},     {"-", 8767},
      {"++1", 8767},   {"0009000", 9000}, {"99999999999999999999", 8767},   {"12a", 8767},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsePort(c.value), c.port) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace tavro
