// What the process remembers of servers' connections, and how transfers
// running together share them.
#include <gtest/gtest.h>

#include <optional>

#include "downloads/host_connections.h"

namespace tavro {
namespace {

TEST(HostConnections, RemembersRefusalsAndWhereGrowthStoppedPerOrigin) {
  HostConnections hosts;
  const std::string capped = HostConnections::originOf("http://127.0.0.1:8080/a/clip.mp4?x=1");
  EXPECT_EQ(capped, "http://127.0.0.1:8080");
  EXPECT_EQ(HostConnections::originOf("https://Files.example.com/x"), "https://Files.example.com");

  EXPECT_EQ(hosts.startFor(capped).connections, PARALLEL_CONNECTIONS);
  EXPECT_EQ(hosts.startFor(capped).ceiling, MAX_CONNECTIONS);

  // The 3rd connection refused: at most 2, from the start.
  hosts.refused(capped, 3);
  hosts.refused(capped, 2);
  hosts.refused(capped, 5);  // a later, higher count does not lift the ceiling
  EXPECT_EQ(hosts.startFor(capped).ceiling, 2);
  EXPECT_EQ(hosts.startFor(capped).connections, 2);
  hosts.settled(capped, 9);  // never above the ceiling
  EXPECT_EQ(hosts.startFor(capped).connections, 2);

  // Growth that stopped early: the next transfer starts at that count; the
  // same host on another port or scheme is another server.
  const std::string early = "http://127.0.0.1:9090";
  hosts.settled(early, 9);
  EXPECT_EQ(hosts.startFor(early).connections, 9);
  EXPECT_EQ(hosts.startFor(early).ceiling, MAX_CONNECTIONS);
  EXPECT_EQ(hosts.startFor("https://127.0.0.1:9090").connections, PARALLEL_CONNECTIONS);
}

TEST(HostConnections, RoomIsTheEvenShareWithinWhatTheOthersLeave) {
  struct Case {
    int transfers, othersHold, room;
  };
  for (const Case c : {
           Case{1, 0, MAX_CONNECTIONS},
           Case{0, 0, MAX_CONNECTIONS},   // before its seat is counted
           Case{2, 0, MAX_CONNECTIONS / 2},
           Case{2, 4, MAX_CONNECTIONS / 2},
           Case{2, 10, MAX_CONNECTIONS - 10},  // the other still holds what it grew to alone
           Case{2, MAX_CONNECTIONS, 0},        // nothing left: even the first request waits
           Case{2, MAX_CONNECTIONS - 1, 1},
           Case{3, 2, MAX_CONNECTIONS / 3},
           Case{MAX_CONNECTIONS + 4, 0, 1},
           Case{MAX_CONNECTIONS + 4, MAX_CONNECTIONS, 0},
       })
    EXPECT_EQ(HostConnections::room(c.transfers, c.othersHold), c.room)
        << c.transfers << " transfers, others hold " << c.othersHold;
}

TEST(HostConnections, ASecondTransferOpensOnlyWhatTheFirstGivesBack) {
  HostConnections hosts;
  HostConnections::Seat first(hosts);
  EXPECT_EQ(first.room(), MAX_CONNECTIONS);
  int held = 0;
  while (first.mayAdd(held)) ++held;
  EXPECT_EQ(held, MAX_CONNECTIONS);
  {
    HostConnections::Seat second(hosts);
    EXPECT_FALSE(second.mayAdd(0)) << "the first holds them all: even the second's first request waits";
    // The first, above its room, gives back; what it gives back is the second's.
    EXPECT_EQ(first.room(), MAX_CONNECTIONS / 2);
    first.hold(MAX_CONNECTIONS - 1);
    EXPECT_FALSE(first.mayAdd(MAX_CONNECTIONS - 1));
    EXPECT_TRUE(second.mayAdd(0));
    EXPECT_FALSE(second.mayAdd(1));  // 15 + 1 already
    first.hold(MAX_CONNECTIONS - 2);
    EXPECT_TRUE(second.mayAdd(1));
    EXPECT_FALSE(second.mayAdd(2));
    // Back to even shares, neither passes its own.
    first.hold(MAX_CONNECTIONS / 2);
    int secondHeld = 2;
    while (second.mayAdd(secondHeld)) ++secondHeld;
    EXPECT_EQ(secondHeld, MAX_CONNECTIONS / 2);
    EXPECT_FALSE(first.mayAdd(MAX_CONNECTIONS / 2));
    // A third waits until the others are back within their thirds.
    std::optional<HostConnections::Seat> third(hosts);
    EXPECT_FALSE(third->mayAdd(0));
    first.hold(MAX_CONNECTIONS / 3);
    second.hold(MAX_CONNECTIONS / 3);
    EXPECT_TRUE(third->mayAdd(0));
    int thirdHeld = 1;
    while (third->mayAdd(thirdHeld)) ++thirdHeld;
    EXPECT_EQ(thirdHeld, MAX_CONNECTIONS / 3);
  }
  // Alone again: its connections are its own to grow back.
  EXPECT_EQ(first.room(), MAX_CONNECTIONS);
  EXPECT_EQ(hosts.mostHeld(), MAX_CONNECTIONS) << "never more in all";
}

}  // namespace
}  // namespace tavro
