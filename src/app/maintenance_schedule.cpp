#include "app/maintenance_schedule.h"

namespace tavro {

MaintenanceSchedule::MaintenanceSchedule(boost::asio::io_context& mainLoop,
                                         BackgroundTasks& background, MaintenanceTimings timings,
                                         std::function<void()> update)
    : background_(background), timings_(timings), update_(std::move(update)),
      first_(mainLoop, timings.firstUpdate), repeat_(mainLoop, timings.updateEvery) {
  first_.async_wait([this](const boost::system::error_code& error) {
    if (!error) background_.submit(update_);
  });
  armRepeat();
}

MaintenanceSchedule::~MaintenanceSchedule() {
  first_.cancel();
  repeat_.cancel();
}

void MaintenanceSchedule::armRepeat() {
  repeat_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    background_.submit(update_);
    // Counted from the last due time, not from now, so firings do not drift.
    repeat_.expires_at(repeat_.expiry() + timings_.updateEvery);
    armRepeat();
  });
}

}  // namespace tavro
