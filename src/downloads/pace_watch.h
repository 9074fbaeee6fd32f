// Whether one request brings bytes at a usable pace: less than
// USABLE_BYTES_PER_SECOND over a whole window, silence included, counts as a
// break. Measured by the transfer rather than by curl's low-speed limit, which
// would also end the longer wait for a job's first answer. Every decision
// takes the time it is made at.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace tavro {

inline constexpr std::int64_t USABLE_BYTES_PER_SECOND = 1024;

class PaceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  PaceWatch(std::chrono::milliseconds window, Clock::time_point start);

  // `bytes` more arrived at `now`.
  void received(Clock::time_point now, std::int64_t bytes);
  // The last window, a whole one since the start, brought too little.
  bool tooSlow(Clock::time_point now) const;
  // It brought a window's worth at the usable pace: a retry that does has recovered.
  bool usable() const { return total_ >= windowBytes(); }

 private:
  struct Sample {
    Clock::time_point at;
    std::int64_t total;  // bytes received until then
  };
  std::int64_t windowBytes() const { return USABLE_BYTES_PER_SECOND * window_.count() / 1000; }

  std::chrono::milliseconds window_;
  std::deque<Sample> samples_;  // oldest first, a few per window
  std::int64_t total_ = 0;
};

}  // namespace tavro
