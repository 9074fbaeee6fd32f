#include "downloads/retry_clock.h"

#include <algorithm>

namespace tavro {

bool RetryClock::broke(Clock::time_point now, std::int64_t onDisk, const std::string& message,
                       std::optional<std::chrono::milliseconds> asked) {
  lastFailure_ = message;
  furthest_ = std::max(furthest_, onDisk);
  if (now < notBefore_) {
    // One pause serves every break that falls in it, as long as any of them asked.
    if (asked) notBefore_ = std::max(notBefore_, now + *asked);
    return true;
  }
  if (rounds_ >= pauses_.size()) return false;
  notBefore_ = now + asked.value_or(pauses_[rounds_]);
  ++rounds_;
  return true;
}

void RetryClock::progressed(bool retried, std::int64_t onDisk) {
  // A retried request that gets further than the transfer ever was recovers it.
  if (retried && onDisk > furthest_) rounds_ = 0;
}

std::optional<std::string> RetryClock::startOver() {
  if (++restarts_ > static_cast<int>(pauses_.size()))
    return lastFailure_.value_or("The download stopped: the file changed on the server while it was downloading.");
  return std::nullopt;
}

}  // namespace tavro
