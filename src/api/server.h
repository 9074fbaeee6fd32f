// The loopback API: the main loop with its listeners, the threads that read
// requests, and the background tasks for slow work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "api/service_context.h"
#include "base/background_tasks.h"
#include "http/connection_roster.h"
#include "http/listener.h"

namespace tavro {

// Flushes the log and ends the process with status 1.
[[noreturn]] void exitWithFailure();

struct ServerOptions {
  // The clock of the browser hand-off.
  std::function<HandoffClock::time_point()> now = [] { return HandoffClock::now(); };
  // What happens when a required listener cannot open or fails.
  std::function<void()> onRequiredFailure = [] { exitWithFailure(); };
  // The most connections open at once over all listeners (see ConnectionRoster).
  std::size_t mostConnections = MOST_CONNECTIONS;
  // How long a connection may take to send its request's head.
  std::chrono::milliseconds headDeadline = HEAD_DEADLINE;
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  // Stops the main loop, closes the listeners, waits for background tasks.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // How much a listener matters to start-up.
  enum class Need {
    // Any failure to open it runs the required-failure action.
    always,
    // Only an address the system lacks (no IPv6 loopback) is let go; any other
    // failure, such as the port being taken by another program, is as for `always`.
    whereAvailable,
  };

  // Opens a listener on host:port with address reuse and logs the outcome.
  // Returns the bound port (useful with port 0), or none when it cannot open,
  // after running the required-failure action unless `need` lets it go. Once
  // open, a listener that fails for good runs the required-failure action.
  std::optional<std::uint16_t> listen(const std::string& host, std::uint16_t port, Need need);

  // Runs the main loop on the calling thread until stop().
  void run();
  void stop();

  boost::asio::io_context& mainLoop() { return mainLoop_; }
  // How many connections are open now, over all listeners.
  std::size_t openConnections() const { return roster_.open(); }
  BackgroundTasks& background() { return background_; }

 private:
  ServerOptions options_;
  // Declared before everything that may hold a connection, which leaves it
  // when it goes.
  ConnectionRoster roster_;
  // Reads, parses and routes requests; handlers here only do short work.
  // Declared before the main loop so it outlives it: a pending accept on the
  // main loop holds a socket made for these threads, and the main loop's
  // destruction destroys that socket through their services.
  boost::asio::thread_pool connectionThreads_;
  boost::asio::io_context mainLoop_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning_;
  BackgroundTasks background_;
  ServiceContext context_;
  // Routes every request with the context above.
  RequestHandler handler_;
  // Tells the connections which heads will be refused, so their bodies are not kept.
  HeadCheck headCheck_;
  std::vector<std::unique_ptr<Listener>> listeners_;
};

}  // namespace tavro
