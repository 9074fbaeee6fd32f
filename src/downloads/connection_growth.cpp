#include "downloads/connection_growth.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// A step "nearly in proportion" brings at least this share of the rise the
// added connections would bring if each kept the pace of the ones before.
constexpr double NEARLY_IN_PROPORTION = 0.7;
// One connection more must raise the total by at least this much.
constexpr double ONE_MORE_PAYS = 0.10;

}  // namespace

ConnectionGrowth::ConnectionGrowth(int start, int ceiling)
    : start_(std::clamp(start, 1, std::max(1, ceiling))), ceiling_(std::max(1, ceiling)) {
  if (start_ <= 1) settle();
}

void ConnectionGrowth::measured(int connections, double bytesPerSecond) {
  if (!growing_ || connections != target_ || bytesPerSecond <= 0) return;
  const int before = lastCount_;
  const double rateBefore = lastRate_;
  lastCount_ = connections;
  lastRate_ = bytesPerSecond;
  if (before == 0) {
    // One connection alone: next, the usual start.
    target_ = start_;
    return;
  }
  const double gain = bytesPerSecond / rateBefore;
  const double proportional = static_cast<double>(connections) / before;
  const int added = connections - before;
  if (doubling_ && gain - 1 >= NEARLY_IN_PROPORTION * (proportional - 1)) {
    if (connections >= ceiling_) return settle();
    target_ = std::min(2 * connections, ceiling_);
    return;
  }
  // Past the first step, a rise of a tenth per added connection still pays.
  const bool paid = before > 1 && gain >= std::pow(1 + ONE_MORE_PAYS, added);
  if (!paid && before > 1) {
    // The connections added last brought too little: back to the count before them.
    target_ = before;
    return settle();
  }
  if (!paid || connections >= ceiling_) return settle();
  doubling_ = false;
  target_ = connections + 1;
}

void ConnectionGrowth::refused(int working) {
  refused_ = true;
  settle();
  target_ = std::clamp(working, 1, target_);
  ceiling_ = std::min(ceiling_, std::max(1, working));
}

}  // namespace tavro
