#include "app/maintenance_schedule.h"

#include <algorithm>

#include "base/log.h"

namespace tavro {

MaintenanceSchedule::MaintenanceSchedule(boost::asio::io_context& mainLoop,
                                         BackgroundTasks& background, MaintenanceTimings timings,
                                         std::function<void()> update)
    : background_(background), timings_(timings), update_(std::move(update)),
      first_(mainLoop, timings.firstUpdate), repeat_(mainLoop, timings.updateEvery) {
  first_.async_wait([this](const boost::system::error_code& error) {
    if (!error) submitUpdate();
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
    submitUpdate();
    // Counted from the last due time, so firings do not drift; but from now
    // when that is later (the loop was held up or the machine slept), so the
    // missed ones do not all fire at once.
    const auto due = std::max(repeat_.expiry(), boost::asio::steady_timer::clock_type::now());
    repeat_.expires_at(due + timings_.updateEvery);
    armRepeat();
  });
}

void MaintenanceSchedule::submitUpdate() {
  // With no thread to run it on, this round is skipped; the next one comes.
  if (!background_.submit(update_)) log("auto-update skipped: no thread to run it");
}

}  // namespace tavro
