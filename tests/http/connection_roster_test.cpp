// Which connection makes room when the roster is full, decided without sockets:
// the idle one that heard nothing for longest, never a busy one.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "http/connection_roster.h"

namespace tavro {
namespace {

// A roster whose connections are named; `closed` lists those closed for room.
struct Roster {
  explicit Roster(std::size_t limit) : roster(limit) {}

  std::optional<ConnectionRoster::Ticket> admit(const std::string& name) {
    return roster.admit([this, name] { closed.push_back(name); });
  }

  ConnectionRoster roster;
  std::vector<std::string> closed;
};

TEST(ConnectionRoster, TheIdleConnectionThatHeardNothingLongestMakesRoom) {
  Roster r(3);
  const auto a = r.admit("a");
  const auto b = r.admit("b");
  const auto c = r.admit("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(r.closed.empty());
  // Bytes from the oldest: the next oldest has now waited longest.
  r.roster.heard(*a);
  EXPECT_TRUE(r.admit("d"));
  EXPECT_EQ(r.closed, std::vector<std::string>{"b"});
  EXPECT_TRUE(r.admit("e"));
  EXPECT_EQ(r.closed, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(r.roster.open(), 3u);
  // A connection closed for room must not be answered, and its later news changes nothing.
  EXPECT_FALSE(r.roster.busy(*b));
  r.roster.heard(*b);
  r.roster.left(*b);
  EXPECT_EQ(r.roster.open(), 3u);
}

TEST(ConnectionRoster, BusyConnectionsAreNeverClosedForRoom) {
  Roster r(3);
  const auto a = r.admit("a");
  const auto b = r.admit("b");
  ASSERT_TRUE(r.admit("c"));
  ASSERT_TRUE(r.roster.busy(*a));
  ASSERT_TRUE(r.roster.busy(*b));
  EXPECT_TRUE(r.admit("d"));
  EXPECT_EQ(r.closed, std::vector<std::string>{"c"});
  const auto d = r.admit("e");
  EXPECT_EQ(r.closed, (std::vector<std::string>{"c", "d"}));
  ASSERT_TRUE(d);
  ASSERT_TRUE(r.roster.busy(*d));
  // Every connection is busy: the newcomer is not taken, and nobody is closed.
  EXPECT_FALSE(r.admit("f"));
  EXPECT_EQ(r.closed.size(), 2u);
  // One leaves: room again, without closing anyone.
  r.roster.left(*a);
  EXPECT_TRUE(r.admit("g"));
  EXPECT_EQ(r.closed.size(), 2u);
  EXPECT_EQ(r.roster.open(), 3u);
}

TEST(ConnectionRoster, TheLimitLeavesDescriptorsForTheWork) {
  const struct {
    std::size_t descriptors;
    std::size_t connections;
  } cases[] = {{0, 1}, {2, 1}, {48, 24}, {256, 128}, {600, 344}, {768, 512}, {1024, 512}, {1048576, 512},
               {std::numeric_limits<std::size_t>::max(), 512}};
  for (const auto& c : cases) EXPECT_EQ(connectionLimitFor(c.descriptors), c.connections) << c.descriptors;
}

}  // namespace
}  // namespace tavro
