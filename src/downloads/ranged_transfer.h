// One file over HTTP(S) on a multi handle of its own: resumed with validated
// range requests after a break, fetched over several connections when the
// server serves byte ranges and the file is large.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "downloads/byte_ranges.h"
#include "downloads/connection_budget.h"
#include "downloads/host_connections.h"
#include "jobs/job.h"
#include "links/curl_handles.h"

namespace tavro {

// A part file a transfer stopped short on: enough to continue it later.
struct PartState {
  std::string validator;  // a strong ETag, else Last-Modified when there was no ETag
  std::int64_t length = -1;
  std::vector<ByteSpan> onDisk;  // only bytes known written
};

struct TransferRequest {
  std::string url;
  HeaderList headers;
  std::chrono::milliseconds idle{60000};
  // How long the job's first request may wait for any answer: then the job fails.
  std::chrono::milliseconds answerWait{60000};
  // A request that brings less than 1 KiB a second over this long counts as a break.
  std::chrono::milliseconds slowWindow{30000};
  // The pause before each retry after a break; one entry per retry allowed.
  std::vector<std::chrono::milliseconds> retryPauses;
  // A part file already open in the sink to continue: only what it lacks is
  // asked for, with ranges checked against its validator and length.
  std::optional<PartState> resumeFrom;
  // What the process knows of servers' connections and shares among its
  // transfers; none: this transfer learns and shares alone.
  HostConnections* hosts = nullptr;
};

// Where the bytes go and who hears of them. Called on the thread running the
// transfer only.
class TransferSink {
 public:
  virtual ~TransferSink() = default;
  // The answer to a request for the whole file (200, or a 206 from its first
  // byte) of a first start or a start over; `finalUrl` is the address after
  // redirects; `length` the file's whole length, -1 when unknown. Returns the
  // message to fail with, or nothing when the file is taken; the part file is
  // then open (and empty) in partFile().
  virtual std::optional<std::string> accept(const ResponseHeaders& headers, const std::string& finalUrl,
                                            std::int64_t length) = 0;
  virtual const UniqueFd& partFile() const = 0;
  // Bytes on disk so far, and the whole length (-1 when unknown).
  virtual void progress(std::int64_t onDisk, std::int64_t length) = 0;
  // The server no longer has the file a continued part file holds: the
  // transfer starts over from zero, and the next whole answer must take a new
  // part file; that one is let go.
  virtual void releaseContinued() {}
  // The transfer ends without the whole file after bytes of a file of known
  // length, served with ranges, reached the part file.
  virtual void leftOver(const PartState& /*state*/) {}
};

// How a transfer ended.
struct TransferOutcome {
  enum class Ending { done, cancelled, failed };
  Ending ending = Ending::done;
  std::string message;  // why it failed
  // A write failed for want of space (the volume or the user's quota is full):
  // the file's length (-1 when unknown), and the bytes the part file would
  // have held with the piece that did not fit.
  struct NoRoom {
    std::int64_t length = -1;
    std::int64_t reached = 0;
  };
  std::optional<NoRoom> noRoom;
};

// Runs the transfer to its end: done when the whole file is in the part file.
// Registers its cancel in job->task.
TransferOutcome runRangedTransfer(const JobPtr& job, const TransferRequest& request, TransferSink& sink);

}  // namespace tavro
