// The open connections of a server, so that a crowd of clients that never
// finish their requests cannot keep out the one that does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tavro {

// How long a connection may take to send its request's head, counted from
// when it was accepted, not from its latest bytes.
inline constexpr std::chrono::milliseconds HEAD_DEADLINE = std::chrono::seconds(30);
// The most connections open at once.
inline constexpr std::size_t MOST_CONNECTIONS = 512;

// The most connections open at once for a process that may hold `descriptors`
// descriptors: MOST_CONNECTIONS, less when the descriptors would not leave
// room for the rest of the work (jobs, previews, tools): up to 256 of them, at
// most half, are kept for it.
std::size_t connectionLimitFor(std::size_t descriptors);

// At most `limit` connections at once. A connection is idle while it waits for
// more of its request; once its request is complete (being handled or answered)
// it is busy. When a new connection would pass the limit, the idle connection
// that has heard nothing for longest is closed to make room, so a new client
// always gets in unless every connection is busy.
class ConnectionRoster {
 public:
  using Ticket = std::uint64_t;

  explicit ConnectionRoster(std::size_t limit) : limit_(limit) {}
  ConnectionRoster(const ConnectionRoster&) = delete;
  ConnectionRoster& operator=(const ConnectionRoster&) = delete;

  // Counts in a new, idle connection. `close` ends it should room be needed;
  // it runs on the admitting thread, outside the roster's lock. None when
  // every connection is busy: the new one is not taken.
  std::optional<Ticket> admit(std::function<void()> close);
  // The connection received bytes: it has now waited least of all.
  void heard(Ticket ticket);
  // The connection's request is complete: it is busy from now on. False when
  // it was already closed for room, and must then not be answered.
  bool busy(Ticket ticket);
  // The connection has closed; a ticket that left already is ignored.
  void left(Ticket ticket);
  std::size_t open() const;

 private:
  struct Entry {
    std::function<void()> close;
    std::uint64_t lastHeard;  // on the roster's own clock
    bool idle;
  };

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::unordered_map<Ticket, Entry> open_;
  Ticket nextTicket_ = 0;
  // Ticks at every admission and every read: orders the idle by how long they waited.
  std::uint64_t clock_ = 0;
};

}  // namespace tavro
