// The parts of a file known to be on disk, as a set of byte ranges.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace tavro {

// Bytes [from, to) of a file.
struct ByteSpan {
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool operator==(const ByteSpan&) const = default;
};

// Adjacent and overlapping spans merge; empty ones are dropped.
class ByteRanges {
 public:
  void add(ByteSpan span);
  void clear() {
    spans_.clear();
    total_ = 0;
  }
  bool empty() const { return spans_.empty(); }
  // How many bytes the spans hold together.
  std::int64_t total() const { return total_; }
  // Byte `offset` is in a span.
  bool contains(std::int64_t offset) const;
  // Where the span holding byte `offset` ends; `offset` itself when no span holds it.
  std::int64_t coveredUntil(std::int64_t offset) const;
  // The spans in order, none touching another.
  std::vector<ByteSpan> spans() const;
  // What [0, length) lacks, in order.
  std::vector<ByteSpan> missing(std::int64_t length) const;

 private:
  std::map<std::int64_t, std::int64_t> spans_;  // from -> to
  std::int64_t total_ = 0;                      // the bytes the spans hold together
};

}  // namespace tavro
