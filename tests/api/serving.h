// An in-process helper server on a free loopback port, with a hand-off clock
// the test can move and a known token.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "api/server.h"
#include "support/loopback_client.h"
#include "support/sandbox.h"

namespace tavro::test {

inline const std::string TEST_TOKEN(64, 'a');
inline const std::string WRONG_AT_START = "b" + std::string(63, 'a');
inline const std::string WRONG_AT_END = std::string(63, 'a') + "b";

class Serving : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends a request with the right Host, and the token unless `token` says otherwise.
  Answer call(const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& token = TEST_TOKEN);
  Answer call(const Call& raw) { return roundTrip(port_, raw); }

  // Moves the hand-off clock forward.
  void advanceClock(std::chrono::seconds by) { clockOffset_ += by.count(); }
  HandoffClock::time_point now() const;

  int port() const { return port_; }
  Server& server() { return *server_; }

  // Set by a test's constructor, before the server starts.
  std::size_t mostConnections_ = MOST_CONNECTIONS;
  std::chrono::milliseconds headDeadline_ = HEAD_DEADLINE;
  const Sandbox& sandbox() const { return sandbox_; }

 private:
  Sandbox sandbox_;
  std::atomic<long long> clockOffset_{0};
  std::unique_ptr<Server> server_;
  std::thread mainLoop_;
  int port_ = 0;
};

}  // namespace tavro::test
