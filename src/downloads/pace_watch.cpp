#include "downloads/pace_watch.h"

namespace tavro {

PaceWatch::PaceWatch(std::chrono::milliseconds window, Clock::time_point start) : window_(window) {
  samples_.push_back({start, 0});
}

void PaceWatch::received(Clock::time_point now, std::int64_t bytes) {
  total_ += bytes;
  // A sample every eighth of a window: the window is measured to within that.
  if (now - samples_.back().at >= window_ / 8) samples_.push_back({now, total_});
  // Only the newest sample a whole window old is needed of the older ones.
  while (samples_.size() > 1 && samples_[1].at <= now - window_) samples_.pop_front();
}

bool PaceWatch::tooSlow(Clock::time_point now) const {
  // The newest sample at least a window old; none yet when the request is younger.
  const Sample* base = nullptr;
  for (const Sample& sample : samples_) {
    if (sample.at > now - window_) break;
    base = &sample;
  }
  return base != nullptr && total_ - base->total < windowBytes();
}

}  // namespace tavro
