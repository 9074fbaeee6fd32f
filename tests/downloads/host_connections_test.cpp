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

TEST(HostConnections, TransfersRunningTogetherShareTheMost) {
  HostConnections hosts;
  HostConnections::Seat first(hosts);
  EXPECT_EQ(first.share(), MAX_CONNECTIONS);
  {
    HostConnections::Seat second(hosts);
    EXPECT_EQ(first.share() + second.share(), MAX_CONNECTIONS);
    std::optional<HostConnections::Seat> third(hosts);
    EXPECT_LE(first.share() * 3, MAX_CONNECTIONS);
  }
  EXPECT_EQ(first.share(), MAX_CONNECTIONS);
}

}  // namespace
}  // namespace tavro
