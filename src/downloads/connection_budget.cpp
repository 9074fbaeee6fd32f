#include "downloads/connection_budget.h"

namespace tavro {

void ConnectionBudget::fileTaken(bool rangesWork, std::int64_t length) {
  parallel_ = rangesWork && !single_ && length >= PARALLEL_FROM_BYTES;
}

void ConnectionBudget::continuing(std::int64_t length) {
  parallel_ = length >= PARALLEL_FROM_BYTES;
  unconfirmed_ = true;
}

void ConnectionBudget::confirmed() {
  if (!unconfirmed_) return;
  unconfirmed_ = false;
  if (!parallel_) wanted_ = 1;
}

void ConnectionBudget::startOver() {
  parallel_ = false;
  unconfirmed_ = false;
  ceiling_ = hostCeiling_;
  wanted_ = PARALLEL_CONNECTIONS;
}

}  // namespace tavro
