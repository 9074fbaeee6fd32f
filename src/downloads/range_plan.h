// Who fetches which bytes of one file: the requests' claims, the spans nobody
// fetches yet, and what is on disk. Requests are known by an id; none of this
// touches a socket.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "downloads/byte_ranges.h"

namespace tavro {

using RequestId = std::uint64_t;

class RangePlan {
 public:
  // A part file holding `onDisk` of a file of `length` bytes: its gaps wait,
  // the first gap first.
  void resume(std::int64_t length, const std::vector<ByteSpan>& onDisk);
  // Back to nothing on disk and no answer taken: the next request is for the whole file.
  void reset();

  // No whole answer was taken yet: the next request asks for the whole file.
  bool wantsWhole() const { return wantsWhole_; }
  // Spans wait for a request.
  bool hasWaiting() const { return !waiting_.empty(); }
  // The file's length; -1 while it is not known.
  std::int64_t length() const { return length_; }
  const ByteRanges& written() const { return written_; }

  // Request `id` asks for the whole file.
  void claimWhole(RequestId id);
  // Request `id` takes the next waiting span.
  std::optional<ByteSpan> claimWaiting(RequestId id);
  // Request `id` takes the upper half of the largest remainder of an answered
  // request, when that half is at least `smallestHalf` bytes.
  std::optional<ByteSpan> claimHalf(RequestId id, std::int64_t smallestHalf);

  // The whole answer to request `id` was taken: the file is `length` bytes (-1
  // when unknown) and the answer's bytes end at `end`; what lies beyond waits.
  // With `shares` above 1 the request keeps the first share and the others wait.
  void takeWhole(RequestId id, std::int64_t length, std::int64_t end, int shares);
  // Request `id` was answered with its bytes: it may be split from now on.
  void answered(RequestId id);

  // How many of `size` bytes arriving for request `id` at `offset` are its own.
  std::int64_t accept(RequestId id, std::int64_t offset, std::int64_t size) const;
  // Request `id` wrote `size` bytes at `offset`.
  void wrote(RequestId id, std::int64_t offset, std::int64_t size);
  // Request `id` has all the bytes it claimed.
  bool finished(RequestId id) const;
  // Request `id` claims the whole file of a length not known: it ends where its answer ends.
  bool openEnded(RequestId id) const { return claims_.at(id).end < 0; }

  // Request `id` ended; the bytes it claimed and did not write wait again.
  void release(RequestId id);
  // Request `id` ended; what it did not write is nobody's until a reset.
  void drop(RequestId id) { claims_.erase(id); }

 private:
  // Bytes [pos, end) are the request's to write; `end` is -1 while the whole
  // file's length is unknown.
  struct Claim {
    std::int64_t pos = 0;
    std::int64_t end = -1;
    bool answered = false;
  };

  std::int64_t length_ = -1;
  bool wantsWhole_ = true;
  ByteRanges written_;               // what is on disk, exactly
  std::vector<ByteSpan> waiting_;    // spans nobody fetches, the next at the back
  std::map<RequestId, Claim> claims_;
};

}  // namespace tavro
