// How many requests one transfer may run at once.
//
// - A file is fetched over several connections only when its first answer
//   shows it can be continued with ranges (a validator, a length, "Accept-Ranges:
//   bytes") and it is at least PARALLEL_FROM_BYTES long; then as many at once
//   as the transfer's growth wants (see ConnectionGrowth), within the host's
//   ceiling, and a connection that finishes its range may take half of another's.
// - A part file continued from an earlier job runs one request until a range
//   answer shows the server still has the same file.
// - A refusal of one of several requests (429, 403, 503) means the server
//   wants fewer: as many as worked, from then on, however much growth would
//   want. A request added to share another's range that fails otherwise, or
//   is cut off before its answer, leaves as many as still run for this
//   transfer alone.
// - Ranges the server ignores, gets wrong or encodes: no request is added.
// - After a start over (the file changed, or ranges lied) the job stays on one
//   connection.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "downloads/connection_growth.h"

namespace tavro {

// Files smaller than this stay on one connection.
inline constexpr std::int64_t PARALLEL_FROM_BYTES = 32LL * 1024 * 1024;

class ConnectionBudget {
 public:
  // At most `ceiling` at once, whatever growth wants.
  explicit ConnectionBudget(int ceiling = MAX_CONNECTIONS) : ceiling_(ceiling), hostCeiling_(ceiling) {}

  // The first answer was taken: a file of `length` bytes that ranges can
  // continue when `rangesWork`.
  void fileTaken(bool rangesWork, std::int64_t length);
  // A part file of `length` bytes from an earlier job is continued.
  void continuing(std::int64_t length);
  // A range answer showed the server has the file the part file holds.
  void confirmed();
  // A request was refused while `stillRunning` others run. Never below one:
  // a range waiting for a retry must still be asked for.
  void refused(int stillRunning) { ceiling_ = std::min(ceiling_, std::max(1, stillRunning)); }
  // Growth wants `connections` at once.
  void growTo(int connections) { wanted_ = connections; }
  // The server's ranges cannot be trusted: no request is added from now on,
  // and after a start over the job stays on one connection.
  void stayOnOne() {
    single_ = true;
    parallel_ = false;
  }
  // The transfer starts over from zero.
  void startOver();

  bool mayOpen(std::size_t running) const { return running < static_cast<std::size_t>(cap()); }
  // The requests allowed at once now.
  int cap() const { return unconfirmed_ ? 1 : std::min(wanted_, ceiling_); }
  // A free connection may take half of another's range.
  bool splits() const { return parallel_; }
  // Requests opened now are one of several: a refusal ends only that one.
  bool shared() const { return parallel_ && !unconfirmed_; }

 private:
  int ceiling_;              // lowered by refusals
  int hostCeiling_;          // what a start over goes back to
  int wanted_ = PARALLEL_CONNECTIONS;
  bool parallel_ = false;
  bool single_ = false;       // after a start over
  bool unconfirmed_ = false;  // a continued part file not yet confirmed by the server
};

}  // namespace tavro
