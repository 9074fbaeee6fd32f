/*
 * Turns what a transfer learns about its server into a cap on running requests and two flags:
 * whether ranges may be split, and whether a continued file still awaits confirmation.
 */
#include "downloads/connection_budget.h"

namespace tavro {

void ConnectionBudget::fileTaken(bool rangesWork, std::int64_t length) {
  parallel_ = rangesWork && !single_ && length >= PARALLEL_FROM_BYTES;
}

void ConnectionBudget::continuing(std::int64_t length) {
  parallel_ = length >= PARALLEL_FROM_BYTES;
  unconfirmed_ = true;
  cap_ = 1;
}

void ConnectionBudget::confirmed() {
  if (!unconfirmed_) return;
  unconfirmed_ = false;
  cap_ = parallel_ ? MAX_CONNECTIONS : 1;
}

void ConnectionBudget::startOver() {
  parallel_ = false;
  unconfirmed_ = false;
  // single_ survives, so after stayOnOne a later fileTaken cannot turn splitting back on.
  cap_ = MAX_CONNECTIONS;
}

}  // namespace tavro
