/*
 * Keeps the open connections in one table under a mutex and chooses which idle one gives way when
 * the table is full. A connection enters through admit, moves back in the queue at heard, can no
 * longer be evicted after busy, and is erased by left. Eviction erases the entry at once, so a
 * later busy on that ticket returns false and a later left does nothing.
 */
#include "http/connection_roster.h"

#include <algorithm>

namespace tavro {

namespace {

constexpr std::size_t MOST_KEPT_FOR_WORK = 256;

}  // namespace

std::size_t connectionLimitFor(std::size_t descriptors) {
  // With 1024 descriptors 256 are kept and the remaining 768 are capped at 512; with 300, 150 are
  // kept and 150 remain.
  const std::size_t kept = std::min(MOST_KEPT_FOR_WORK, descriptors / 2);
  return std::clamp<std::size_t>(descriptors - kept, 1, MOST_CONNECTIONS);
}

std::optional<ConnectionRoster::Ticket> ConnectionRoster::admit(std::function<void()> close) {
  std::function<void()> makeRoom;
  Ticket ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (open_.size() >= limit_) {
      auto longest = open_.end();
      for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->second.idle && (longest == open_.end() || it->second.lastHeard < longest->second.lastHeard))
          longest = it;
      }
      if (longest == open_.end()) return std::nullopt;
      // Moved out first, because the erase destroys the entry and its callback.
      makeRoom = std::move(longest->second.close);
      open_.erase(longest);
    }
    ticket = nextTicket_++;
    open_.emplace(ticket, Entry{std::move(close), ++clock_, true});
  }
  // Outside the lock: closing reports back through left().
  if (makeRoom) makeRoom();
  return ticket;
}

void ConnectionRoster::heard(Ticket ticket) {
  std::lock_guard lock(mutex_);
  if (const auto found = open_.find(ticket); found != open_.end()) found->second.lastHeard = ++clock_;
}

bool ConnectionRoster::busy(Ticket ticket) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(ticket);
  if (found == open_.end()) return false;
  found->second.idle = false;
  // Nothing will close it for room any more; what it held goes now.
  found->second.close = nullptr;
  return true;
}

void ConnectionRoster::left(Ticket ticket) {
  std::lock_guard lock(mutex_);
  open_.erase(ticket);
}

std::size_t ConnectionRoster::open() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace tavro
