// Stopping the helper when it is asked to: SIGTERM (launchd, kill), SIGINT (a
// terminal's Ctrl-C) or SIGHUP (a closed terminal or session).
#pragma once

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

namespace tavro {

// How long a stopping helper waits for its jobs to wind down before it ends
// what is left and exits: whoever stopped it waits for it, launchd for example
// (which kills what has not exited after its own grace period).
inline constexpr std::chrono::milliseconds STOP_GRACE{1500};

// While it lives, any of the three signals stops the helper through stopHelper,
// run on `mainLoop`.
class StopOnSignals {
 public:
  explicit StopOnSignals(boost::asio::io_context& mainLoop);
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  boost::asio::signal_set signals_;
};

// Cancels every job as "/cancel" does (a transfer stops and leaves its part
// file and resume record, a tool gets SIGTERM), ends every running child's
// process group, waits up to STOP_GRACE for the jobs to record their end, kills
// whatever child is left and exits with status 0.
[[noreturn]] void stopHelper(int signal);

}  // namespace tavro
