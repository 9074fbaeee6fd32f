// How many connections pay, decided from the total rate alone. The transfer
// feeds it the rate measured over a short window in which a steady number of
// connections delivered; it answers with the number it wants next.
//
// - First one connection, then `start` (4 unless the host is known): when that
//   raised the total nearly in proportion to the count, each connection is
//   held back by the server or the route rather than by the link, and the
//   count doubles while each doubling keeps rising nearly in proportion.
// - After a doubling that still paid, but less than in proportion, one more
//   at a time while each raises the total by at least a tenth.
// - The first step that does not pay ends the growth, back at the count before
//   that step (the start itself is never undone: one connection alone tells
//   nothing of the link). A refusal ends it too, at the number that worked.
// No sockets and no clock: the transfer measures, this decides.
#pragma once

namespace tavro {

// The most connections one transfer (and all transfers together) may open.
inline constexpr int MAX_CONNECTIONS = 16;
// The connections a large file is fetched over before any growth.
inline constexpr int PARALLEL_CONNECTIONS = 4;

class ConnectionGrowth {
 public:
  // Growth from one connection to `start`, and then at most to `ceiling`.
  explicit ConnectionGrowth(int start = PARALLEL_CONNECTIONS, int ceiling = MAX_CONNECTIONS);

  // The total rate over a window in which `connections` delivered throughout.
  // Only a window at the count asked for counts.
  void measured(int connections, double bytesPerSecond);
  // A connection added beyond `working` was refused: `working` from now on.
  void refused(int working);

  // The connections wanted now.
  int target() const { return target_; }
  // Still trying a larger count.
  bool growing() const { return growing_; }
  // Growth ended by itself below the ceiling: the count that paid.
  bool stoppedEarly() const { return !growing_ && !refused_ && target_ < ceiling_; }

 private:
  void settle() { growing_ = false; }

  int start_;
  int ceiling_;
  int target_ = 1;
  bool growing_ = true;
  bool doubling_ = true;  // else one at a time
  bool refused_ = false;
  int lastCount_ = 0;     // the count of the last window that counted; 0 before any
  double lastRate_ = 0;
};

}  // namespace tavro
