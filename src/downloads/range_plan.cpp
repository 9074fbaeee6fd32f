#include "downloads/range_plan.h"

#include <algorithm>

namespace tavro {

void RangePlan::resume(std::int64_t length, const std::vector<ByteSpan>& onDisk) {
  reset();
  wantsWhole_ = false;
  length_ = length;
  for (const ByteSpan& span : onDisk) written_.add(span);
  const auto gaps = written_.missing(length_);
  // Stored in reverse because claimWaiting takes from the back. With [0, 30) and [50, 60) of 100
  // bytes on disk, [30, 50) is handed out first, then [60, 100).
  waiting_.assign(gaps.rbegin(), gaps.rend());
}

void RangePlan::reset() {
  length_ = -1;
  wantsWhole_ = true;
  written_.clear();
  waiting_.clear();
  shares_.clear();
  claims_.clear();
}

// An end of -1 means open-ended: such a claim is never finished, split or raced until takeWhole
// sets its end.
void RangePlan::claimWhole(RequestId id) { claims_[id] = {.pos = 0, .end = -1, .holds = true}; }

std::optional<ByteSpan> RangePlan::claimWaiting(RequestId id) {
  if (waiting_.empty()) return std::nullopt;
  const ByteSpan span = waiting_.back();
  waiting_.pop_back();
  // Kept, since the span has just left waiting_ and no other claim covers it; release must put it
  // back even if no answer came.
  claims_[id] = {.pos = span.from, .end = span.to, .kept = true};
  return span;
}

std::optional<ByteSpan> RangePlan::claimShare(RequestId id) {
  // A share whose first byte is written already would find nothing left.
  while (!shares_.empty() && written_.contains(shares_.back().from)) shares_.pop_back();
  if (shares_.empty()) return std::nullopt;
  const ByteSpan span = shares_.back();
  shares_.pop_back();
  claims_[id] = {.pos = span.from, .end = span.to};
  return span;
}

// Finds a tentative claim starting in the holder's remaining bytes. While one is pending the
// holder is neither split again nor raced, as its end may soon move.
bool RangePlan::addedInside(const Claim& holder) const {
  return std::any_of(claims_.begin(), claims_.end(), [&](const auto& entry) {
    const Claim& added = entry.second;
    return !added.holds && !added.kept && holder.pos <= added.pos && added.pos < holder.end;
  });
}

bool RangePlan::raceable(RequestId holder) const {
  const auto found = claims_.find(holder);
  if (found == claims_.end()) return false;
  const Claim& claim = found->second;
  return claim.holds && claim.end >= 0 && claim.rival == 0 && !addedInside(claim) &&
         written_.coveredUntil(claim.pos) < claim.end;
}

std::optional<ByteSpan> RangePlan::claimRace(RequestId id, RequestId holder) {
  if (!raceable(holder)) return std::nullopt;
  Claim& held = claims_.at(holder);
  held.rival = id;
  // Both claims name each other, and a rival of 0 reads as none, so a racing request's id must not
  // be 0.
  claims_[id] = {.pos = held.pos, .end = held.end, .rival = holder};
  return ByteSpan{held.pos, held.end};
}

void RangePlan::unlinkRival(const Claim& claim) {
  const auto rival = claims_.find(claim.rival);
  if (rival == claims_.end()) return;
  rival->second.rival = 0;
  // A racer not yet answered takes the bytes alone when its answer comes.
  if (!rival->second.holds) rival->second.kept = true;
}

// Unlike release, this puts nothing back in waiting_: bytes the claim alone held or kept would be
// left with no request to fetch them.
void RangePlan::drop(RequestId id) {
  const auto found = claims_.find(id);
  if (found == claims_.end()) return;
  unlinkRival(found->second);
  claims_.erase(found);
}

std::optional<ByteSpan> RangePlan::claimHalf(RequestId id, std::int64_t smallestHalf) {
  const Claim* largest = nullptr;
  for (const auto& entry : claims_) {
    const Claim& claim = entry.second;
    if (!claim.holds || claim.end < 0 || claim.rival != 0 || addedInside(claim)) continue;
    if (largest == nullptr || claim.end - claim.pos > largest->end - largest->pos) largest = &claim;
  }
  if (largest == nullptr || largest->end - largest->pos < 2 * smallestHalf) return std::nullopt;
  // The holder keeps its full range until confirm, so a failed request costs nothing. With pos 20,
  // end 100 and a smallest half of 40, the new claim is [60, 100).
  const ByteSpan half{largest->pos + (largest->end - largest->pos) / 2, largest->end};
  claims_[id] = {.pos = half.from, .end = half.to};
  return half;
}

void RangePlan::takeWhole(RequestId id, std::int64_t length, std::int64_t end, int shares) {
  wantsWhole_ = false;
  length_ = length;
  claims_.at(id).end = end;
  if (end < length) waiting_.push_back({end, length});
  offerShares(id, shares);
}

void RangePlan::offerShares(RequestId id, int shares) {
  const auto found = claims_.find(id);
  if (found == claims_.end()) return;
  const Claim& claim = found->second;
  if (shares <= 1 || length_ <= 0 || claim.end != length_ || !shares_.empty()) return;
  const std::int64_t from = claim.pos;
  shares = static_cast<int>(std::min<std::int64_t>(shares, (length_ - from) / SMALLEST_SHARE));
  if (shares <= 1) return;
  const std::int64_t share = (length_ - from) / shares;
  if (share <= 0) return;
  for (int i = shares - 1; i >= 1; --i) shares_.push_back({from + share * i, length_});
}

// Returns whether the request still has bytes to bring. The id must have a claim, or at() throws.
bool RangePlan::confirm(RequestId id) {
  Claim& claim = claims_.at(id);
  if (claim.holds) return claim.end < 0 || claim.pos < claim.end;
  if (claim.rival != 0) {
    // A racer: the bytes stay its rival's too.
    claim.holds = true;
    return !finished(id);
  }
  claim.holds = true;
  if (claim.kept) return claim.pos < claim.end;
  // Bytes another request holds: that one now stops where these begin.
  for (auto& [other, holder] : claims_) {
    if (other == id || !holder.holds || holder.end < 0 || holder.pos > claim.pos || claim.pos >= holder.end) continue;
    // A holder at [30, 100) and a request added at 60 become [30, 60) and [60, 100). The claim's
    // end must be set first, from the holder's old end.
    claim.end = std::min(claim.end, holder.end);
    holder.end = claim.pos;
    return true;
  }
  // Bytes left waiting when the request that held them ended.
  for (auto span = waiting_.begin(); span != waiting_.end(); ++span) {
    if (claim.pos < span->from || claim.pos >= span->to) continue;
    claim.end = std::min(claim.end, span->to);
    const ByteSpan before{span->from, claim.pos};
    const ByteSpan after{claim.end, span->to};
    // Claiming [40, 70) out of a waiting [0, 100) leaves [0, 40) and [70, 100) waiting.
    span = waiting_.erase(span);
    if (after.to > after.from) span = waiting_.insert(span, after);
    if (before.to > before.from) waiting_.insert(span, before);
    return true;
  }
  // Written meanwhile, or held by a request that started there.
  claim.end = claim.pos;
  return false;
}

bool RangePlan::tentative(RequestId id) const {
  const Claim& claim = claims_.at(id);
  return !claim.holds && !claim.kept;
}

// Skips bytes already on disk, such as those a rival wrote. With [0, 50) written, a 64-byte piece
// at 30 passes over 20 and moves pos to 50, where accept expects the rest.
std::int64_t RangePlan::passOver(RequestId id, std::int64_t offset, std::int64_t size) {
  const auto found = claims_.find(id);
  if (found == claims_.end() || !found->second.holds || found->second.pos != offset || found->second.end < 0) return 0;
  Claim& claim = found->second;
  const std::int64_t written = std::min(written_.coveredUntil(offset), claim.end) - offset;
  const std::int64_t passed = std::clamp<std::int64_t>(written, 0, size);
  claim.pos += passed;
  return passed;
}

std::int64_t RangePlan::accept(RequestId id, std::int64_t offset, std::int64_t size) const {
  const auto found = claims_.find(id);
  if (found == claims_.end() || !found->second.holds || found->second.pos != offset) return 0;
  const Claim& claim = found->second;
  if (claim.end < 0) return size;
  // The end may have moved since the request was sent: if confirm cut it from 100 to 60, a 64-byte
  // piece at 40 gets only 20 bytes accepted.
  return std::clamp<std::int64_t>(claim.end - offset, 0, size);
}

void RangePlan::wrote(RequestId id, std::int64_t offset, std::int64_t size) {
  written_.add({offset, offset + size});
  claims_.at(id).pos = offset + size;
}

bool RangePlan::finished(RequestId id) const {
  const Claim& claim = claims_.at(id);
  // Counts bytes whoever wrote them, so a racer can be finished without having brought the last
  // ones itself.
  return claim.end >= 0 && written_.coveredUntil(claim.pos) >= claim.end;
}

bool RangePlan::overtaken(RequestId id) const {
  const auto found = claims_.find(id);
  if (found == claims_.end()) return false;
  const Claim& claim = found->second;
  // Bytes remain from this claim's own pos, yet all of them are on disk already.
  return claim.pos < claim.end && finished(id);
}

void RangePlan::release(RequestId id) {
  const auto found = claims_.find(id);
  if (found == claims_.end()) return;
  // A copy, because the erase below destroys the claim while its range is still needed.
  const Claim claim = found->second;
  claims_.erase(found);
  if (claim.rival != 0) {
    // Its rival holds the same bytes and carries on.
    unlinkRival(claim);
    return;
  }
  // A tentative claim owes nothing: its bytes are still with a holder or in waiting_.
  if (!(claim.holds || claim.kept) || claim.end <= claim.pos) return;
  // The rest is cut where requests added inside it start, and where shares not
  // yet offered start: those requests keep their part for their answers, and
  // each share waits as a span of its own, as if the holder had never held it.
  std::vector<std::pair<std::int64_t, Claim*>> cuts;  // where, and the request added there (none for a share)
  for (auto& entry : claims_) {
    Claim& other = entry.second;
    if (!other.holds && !other.kept && claim.pos <= other.pos && other.pos < claim.end)
      cuts.emplace_back(other.pos, &other);
  }
  std::erase_if(shares_, [&](const ByteSpan& share) {
    if (share.from < claim.pos || share.from >= claim.end) return false;
    cuts.emplace_back(share.from, nullptr);
    return true;
  });
  std::sort(cuts.begin(), cuts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::int64_t next = claim.end;
  // Goes from the last cut to the first, `next` being where the part behind begins. A holder with
  // [20, 100) left, a request added at 60 and a share at 80 give waiting [80, 100), a kept claim
  // [60, 80) and waiting [20, 60), which claimWaiting hands out first.
  for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
    if (Claim* added = cut->second) {
      added->kept = true;
      added->end = std::min(added->end, next);
    } else if (next > cut->first) {
      waiting_.push_back({cut->first, next});
    }
    next = cut->first;
  }
  if (next > claim.pos) waiting_.push_back({claim.pos, next});
}

}  // namespace tavro
