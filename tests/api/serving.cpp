/*
 * Runs a real server inside the test process. SetUp resets the program's shared state, binds a
 * port and runs the server's loop on a second thread; call() then sends requests to that port from
 * the test's own thread.
 */
#include "serving.h"

#include "base/config.h"
#include "jobs/job.h"

namespace tavro::test {

void Serving::SetUp() {
  locked([] {
    JOBS.clear();
    INBOX.reset();
    LAST_PANEL = HandoffClock::time_point::min();
    YTDLP_VERSION = "missing";
  });
  TOKEN = TEST_TOKEN;
  TOOLS = sandbox_ / "tools";
  ServerOptions options;
  options.now = [this] { return now(); };
  options.onRequiredFailure = [] { FAIL() << "a required listener failed"; };
  options.mostConnections = mostConnections_;
  options.headDeadline = headDeadline_;
  server_ = std::make_unique<Server>(options);
  // Port 0 lets the system pick a free port; the number really bound is what comes back.
  const auto bound = server_->listen("127.0.0.1", 0, Server::Need::always);
  ASSERT_TRUE(bound);
  port_ = *bound;
  PORT = *bound;
  mainLoop_ = std::thread([this] { server_->run(); });
}

void Serving::TearDown() {
  // Stop, join, then destroy: run() uses the server until the join returns.
  if (server_) server_->stop();
  if (mainLoop_.joinable()) mainLoop_.join();
  server_.reset();
}

HandoffClock::time_point Serving::now() const {
  return HandoffClock::now() + std::chrono::seconds(clockOffset_.load());
}

Answer Serving::call(const std::string& method, const std::string& target, const std::string& body,
                     const std::string& token) {
  Call request{method, target, {{"Host", hostFor(port_)}}, body};
  if (!token.empty()) request.headers.emplace_back("X-Tavro-Token", token);
  return roundTrip(port_, request);
}

}  // namespace tavro::test
