// When a transfer pauses after a break and when it gives up: the pauses come
// from a fixed list unless the server asked for one of its own, a request after
// a pause that gets further than the transfer ever was earns the whole list
// again, and one pause serves every break that falls inside it. Every decision
// takes the time it is made at.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

class RetryClock {
 public:
  using Clock = std::chrono::steady_clock;

  // `pauses`: the pause before each retry; one entry per retry allowed.
  explicit RetryClock(std::vector<std::chrono::milliseconds> pauses) : pauses_(std::move(pauses)) {}

  // A request broke at `now` with `onDisk` bytes on disk, for `message`;
  // `asked` is the pause its answer asked for, which replaces the list's (and
  // lengthens a pause already running). False when the retries are spent: the
  // transfer fails with `message`.
  bool broke(Clock::time_point now, std::int64_t onDisk, const std::string& message,
             std::optional<std::chrono::milliseconds> asked = std::nullopt);
  // A request brought the part file to `onDisk` bytes; `retried`: it was
  // opened while retrying.
  void progressed(bool retried, std::int64_t onDisk);
  // The file changed on the server: the transfer starts over from zero. The
  // message to fail with when it has started over too often.
  std::optional<std::string> startOver();

  // Requests wait while a pause runs.
  bool paused(Clock::time_point now) const { return now < notBefore_; }
  Clock::time_point pauseEnds() const { return notBefore_; }
  // Requests opened now are retries: data on them counts as recovery.
  bool retrying() const { return rounds_ > 0; }

 private:
  const std::vector<std::chrono::milliseconds> pauses_;
  std::size_t rounds_ = 0;     // pauses used since a retried request last got further
  std::int64_t furthest_ = 0;  // the most bytes on disk when a request broke
  int restarts_ = 0;
  Clock::time_point notBefore_{};
  std::optional<std::string> lastFailure_;
};

}  // namespace tavro
