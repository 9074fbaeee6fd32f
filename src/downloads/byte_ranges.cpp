/*
 * Keeps half-open spans in a map keyed by start, with a gap between neighbours, beside a running
 * byte total. add does the merging, and the lookups lean on it: the only span that can hold an
 * offset is the last one starting at or before it.
 */
#include "downloads/byte_ranges.h"

#include <algorithm>
#include <iterator>

namespace tavro {

void ByteRanges::add(ByteSpan span) {
  if (span.to <= span.from) return;
  // The first span that starts after span.from, so a span with the same start counts as the one
  // before.
  auto at = spans_.upper_bound(span.from);
  // A span that starts before and reaches this one swallows it.
  if (at != spans_.begin()) {
    const auto before = std::prev(at);
    if (before->second >= span.from) {
      span.from = before->first;
      span.to = std::max(span.to, before->second);
      total_ -= before->second - before->first;
      at = spans_.erase(before);
    }
  }
  // Touching counts as overlap. With [0, 10) and [20, 30) stored, adding [10, 20) first grows to
  // [0, 20), then absorbs [20, 30); total_ goes 20, 10, 0, 30.
  while (at != spans_.end() && at->first <= span.to) {
    span.to = std::max(span.to, at->second);
    total_ -= at->second - at->first;
    at = spans_.erase(at);
  }
  spans_.emplace(span.from, span.to);
  total_ += span.to - span.from;
}

bool ByteRanges::contains(std::int64_t offset) const {
  const auto after = spans_.upper_bound(offset);
  return after != spans_.begin() && std::prev(after)->second > offset;
}

std::int64_t ByteRanges::coveredUntil(std::int64_t offset) const {
  const auto after = spans_.upper_bound(offset);
  if (after == spans_.begin()) return offset;
  return std::max(offset, std::prev(after)->second);
}

std::vector<ByteSpan> ByteRanges::spans() const {
  std::vector<ByteSpan> list;
  for (const auto& [from, to] : spans_) list.push_back({from, to});
  return list;
}

std::vector<ByteSpan> ByteRanges::missing(std::int64_t length) const {
  std::vector<ByteSpan> gaps;
  std::int64_t at = 0;
  for (const auto& [from, to] : spans_) {
    if (from >= length) break;
    if (from > at) gaps.push_back({at, from});
    // A span may run past `length`; `at` then ends beyond it and no tail gap is added.
    at = std::max(at, to);
  }
  if (at < length) gaps.push_back({at, length});
  return gaps;
}

}  // namespace tavro
