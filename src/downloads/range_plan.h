// Who fetches which bytes of one file: the requests' claims, the spans nobody
// fetches yet, and what is on disk. Requests are known by an id; none of this
// touches a socket.
//
// Every byte not yet on disk is held by at most one request, or waits. A
// request added to share another's range (one of the first shares of a large
// file, or half of the largest remainder) holds nothing until its answer comes:
// then it takes its bytes from whoever holds them. Until then the holder keeps
// its whole range, so a server that refuses added requests (a signed address
// good for one use, or one that has expired) loses the transfer nothing.
//
// The one exception is a race: when nothing else is left to fetch, a free
// connection may ask again for the rest of a range another request holds. Both
// then hold those bytes; each passes over what the other wrote, so each byte
// is written once, and the first to reach the range's end wins.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "downloads/byte_ranges.h"

namespace tavro {

using RequestId = std::uint64_t;

// No share of a file is offered smaller than this: a connection for less
// would spend on its start what it saves.
inline constexpr std::int64_t SMALLEST_SHARE = 4 * 1024 * 1024;

class RangePlan {
 public:
  // A part file holding `onDisk` of a file of `length` bytes: its gaps wait,
  // the first gap first.
  void resume(std::int64_t length, const std::vector<ByteSpan>& onDisk);
  // Back to nothing on disk and no answer taken: the next request is for the whole file.
  void reset();

  // No whole answer was taken yet: the next request asks for the whole file.
  bool wantsWhole() const { return wantsWhole_; }
  // Spans nobody holds wait for a request.
  bool hasWaiting() const { return !waiting_.empty(); }
  // Shares of the first request's range wait to be offered to added requests.
  bool hasShares() const { return !shares_.empty(); }
  // The file's length; -1 while it is not known.
  std::int64_t length() const { return length_; }
  const ByteRanges& written() const { return written_; }

  // Request `id` asks for the whole file.
  void claimWhole(RequestId id);
  // Request `id` asks for the next waiting span, kept for it until it is answered.
  std::optional<ByteSpan> claimWaiting(RequestId id);
  // Request `id` asks for the next share of the first request's range.
  std::optional<ByteSpan> claimShare(RequestId id);
  // Request `id` asks for the upper half of the largest remainder a request
  // holds, when that half is at least `smallestHalf` bytes and no other added
  // request is waiting for an answer inside it.
  std::optional<ByteSpan> claimHalf(RequestId id, std::int64_t smallestHalf);

  // Request `holder` holds bytes no other request races it for, and nothing
  // added inside them waits for an answer.
  bool raceable(RequestId holder) const;
  // Request `id` asks for the rest of what `holder` holds, from where it is now.
  std::optional<ByteSpan> claimRace(RequestId id, RequestId holder);

  // The whole answer to request `id` was taken: the file is `length` bytes (-1
  // when unknown) and the answer's bytes end at `end`; what lies beyond waits.
  // With `shares` above 1 the rest of the request's range is offered in that
  // many equal shares (fewer when a share would be smaller than
  // SMALLEST_SHARE), each asked for up to the file's end so that whichever
  // share is answered first can hold everything up to the next.
  void takeWhole(RequestId id, std::int64_t length, std::int64_t end, int shares);
  // What request `id` holds of a file of known length, from where it is now to
  // the file's end, is offered in `shares` equal shares as takeWhole does;
  // nothing when it holds less, or the shares offered before wait still.
  void offerShares(RequestId id, int shares);
  // Request `id` was answered with the bytes it asked for: it takes them from
  // whoever holds them. False when nothing is left for it.
  bool confirm(RequestId id);
  // Request `id` was added to share bytes another holds and has no answer yet:
  // ending it leaves nothing to fetch again.
  bool tentative(RequestId id) const;

  // How many of `size` bytes arriving for request `id` at `offset` the request
  // it races wrote already: they are passed over, and its next byte is past them.
  std::int64_t passOver(RequestId id, std::int64_t offset, std::int64_t size);
  // How many of `size` bytes arriving for request `id` at `offset` are its own.
  std::int64_t accept(RequestId id, std::int64_t offset, std::int64_t size) const;
  // Request `id` wrote `size` bytes at `offset`.
  void wrote(RequestId id, std::int64_t offset, std::int64_t size);
  // All the bytes request `id` holds are on disk.
  bool finished(RequestId id) const;
  // Another request wrote all that `id` still lacked: `id` lost a race.
  bool overtaken(RequestId id) const;
  // Request `id` holds the whole file of a length not known: it ends where its answer ends.
  bool openEnded(RequestId id) const { return claims_.at(id).end < 0; }

  // Request `id` ended; the bytes it held or had kept for it and did not write
  // wait again, but for the parts requests added inside them asked for: those
  // are kept for their answers.
  void release(RequestId id);
  // Request `id` ended; what it did not write is nobody's until a reset, or
  // its rival's.
  void drop(RequestId id);

 private:
  // Bytes [pos, end) are asked for, or held once `holds`; `end` is -1 while
  // the whole file's length is unknown.
  struct Claim {
    std::int64_t pos = 0;
    std::int64_t end = -1;
    bool holds = false;  // answered (or asking for the whole file): the bytes are its own
    bool kept = false;   // asked for waiting bytes, which nobody else may take meanwhile
    RequestId rival = 0; // the request racing it for the same bytes; 0 when none
  };

  // Ends the race of `claim`, which is over: its rival fetches on alone.
  void unlinkRival(const Claim& claim);

  // Another request added inside `holder`'s range waits for its answer.
  bool addedInside(const Claim& holder) const;

  std::int64_t length_ = -1;
  bool wantsWhole_ = true;
  ByteRanges written_;             // what is on disk, exactly
  std::vector<ByteSpan> waiting_;  // spans nobody holds, the next at the back
  std::vector<ByteSpan> shares_;   // the first request's shares still to offer, the next at the back
  std::map<RequestId, Claim> claims_;
};

}  // namespace tavro
