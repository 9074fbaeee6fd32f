#include "downloads/range_plan.h"

#include <algorithm>

namespace tavro {

void RangePlan::resume(std::int64_t length, const std::vector<ByteSpan>& onDisk) {
  reset();
  wantsWhole_ = false;
  length_ = length;
  for (const ByteSpan& span : onDisk) written_.add(span);
  const auto gaps = written_.missing(length_);
  waiting_.assign(gaps.rbegin(), gaps.rend());
}

void RangePlan::reset() {
  length_ = -1;
  wantsWhole_ = true;
  written_.clear();
  waiting_.clear();
  claims_.clear();
}

void RangePlan::claimWhole(RequestId id) { claims_[id] = Claim{}; }

std::optional<ByteSpan> RangePlan::claimWaiting(RequestId id) {
  if (waiting_.empty()) return std::nullopt;
  const ByteSpan span = waiting_.back();
  waiting_.pop_back();
  claims_[id] = {.pos = span.from, .end = span.to};
  return span;
}

std::optional<ByteSpan> RangePlan::claimHalf(RequestId id, std::int64_t smallestHalf) {
  Claim* largest = nullptr;
  for (auto& [other, claim] : claims_)
    if (claim.answered && claim.end >= 0 && (largest == nullptr || claim.end - claim.pos > largest->end - largest->pos))
      largest = &claim;
  if (largest == nullptr || largest->end - largest->pos < 2 * smallestHalf) return std::nullopt;
  const ByteSpan half{largest->pos + (largest->end - largest->pos) / 2, largest->end};
  largest->end = half.from;
  claims_[id] = {.pos = half.from, .end = half.to};
  return half;
}

void RangePlan::takeWhole(RequestId id, std::int64_t length, std::int64_t end, int shares) {
  wantsWhole_ = false;
  length_ = length;
  Claim& claim = claims_.at(id);
  claim.answered = true;
  claim.end = end;
  if (end < length) waiting_.push_back({end, length});
  if (shares <= 1 || end != length || length < 0) return;
  // Equal shares at first; finished requests then take halves of the rest.
  const std::int64_t share = length / shares;
  claim.end = share;
  for (int i = shares - 1; i >= 1; --i) waiting_.push_back({share * i, i == shares - 1 ? length : share * (i + 1)});
}

void RangePlan::answered(RequestId id) { claims_.at(id).answered = true; }

std::int64_t RangePlan::accept(RequestId id, std::int64_t offset, std::int64_t size) const {
  const auto found = claims_.find(id);
  if (found == claims_.end() || found->second.pos != offset) return 0;
  const Claim& claim = found->second;
  if (claim.end < 0) return size;
  return std::clamp<std::int64_t>(claim.end - offset, 0, size);
}

void RangePlan::wrote(RequestId id, std::int64_t offset, std::int64_t size) {
  written_.add({offset, offset + size});
  claims_.at(id).pos = offset + size;
}

bool RangePlan::finished(RequestId id) const {
  const Claim& claim = claims_.at(id);
  return claim.end >= 0 && claim.pos >= claim.end;
}

void RangePlan::release(RequestId id) {
  const auto found = claims_.find(id);
  if (found == claims_.end()) return;
  const Claim claim = found->second;
  claims_.erase(found);
  if (claim.end > claim.pos) waiting_.push_back({claim.pos, claim.end});
}

}  // namespace tavro
