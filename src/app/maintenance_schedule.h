// When the yt-dlp maintenance runs: once shortly after start, then on a fixed interval.
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/background_tasks.h"

namespace tavro {

struct MaintenanceTimings {
  std::chrono::milliseconds firstUpdate = std::chrono::seconds(5);
  std::chrono::milliseconds updateEvery = std::chrono::hours(6);
};

// Arms its timers on the main loop; each firing hands `update` to the
// background tasks and returns at once. Timers stop with the object.
class MaintenanceSchedule {
 public:
  MaintenanceSchedule(boost::asio::io_context& mainLoop, BackgroundTasks& background,
                      MaintenanceTimings timings, std::function<void()> update);
  ~MaintenanceSchedule();
  MaintenanceSchedule(const MaintenanceSchedule&) = delete;
  MaintenanceSchedule& operator=(const MaintenanceSchedule&) = delete;

 private:
  void armRepeat();
  void submitUpdate();

  BackgroundTasks& background_;
  MaintenanceTimings timings_;
  std::function<void()> update_;
  boost::asio::steady_timer first_;
  boost::asio::steady_timer repeat_;
};

}  // namespace tavro
