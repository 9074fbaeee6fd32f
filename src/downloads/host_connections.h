// What the helper learns about servers' connections while it runs, and how
// many connections all transfers hold together. One for the life of the
// process, owned by the service and handed to each download.
//
// - A server that refused the Nth connection gets at most N - 1 from then on.
// - A server where growth stopped by itself below the most starts at that
//   count next time.
// - Transfers running together share MAX_CONNECTIONS: each may grow to its
//   even share of them (at least one), and opens no more than the others
//   leave, its first request included: a transfer that begins while the
//   others hold them all waits until one gives some back. One above its room
//   (it grew while alone) ends its newest ranges until it is back within it,
//   so the total never passes MAX_CONNECTIONS.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "downloads/connection_growth.h"

namespace tavro {

class HostConnections {
 public:
  // "scheme://host:port" of `url` as written; `url` itself when it does not parse.
  static std::string originOf(const std::string& url);

  // Where a transfer to `origin` ("scheme://host:port") begins.
  struct Start {
    int connections = PARALLEL_CONNECTIONS;  // the count after the first request
    int ceiling = MAX_CONNECTIONS;           // never more than this
  };
  Start startFor(const std::string& origin) const;
  // `origin` refused a connection beyond `working`.
  void refused(const std::string& origin, int working);
  // Growth to `origin` stopped by itself at `count`.
  void settled(const std::string& origin, int count);

  // The most connections one of `transfers` running may hold while the
  // others hold `othersHold`: its even share (at least one), within what they
  // leave, which may be none.
  static int room(int transfers, int othersHold);
  // The most connections the transfers held together at once so far.
  int mostHeld() const;

  // Holds a transfer's place among those running, and the connections it
  // holds, from its making to its end.
  class Seat {
   public:
    explicit Seat(HostConnections& hosts);
    ~Seat();
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;
    // The most connections this transfer may hold now.
    int room() const;
    // This transfer holds `connections` now.
    void hold(int connections);
    // Holding `connections`, may this transfer open one more? When it may,
    // that one is counted as held at once.
    bool mayAdd(int connections);

   private:
    HostConnections& hosts_;
    int mine_ = 0;  // connections this transfer holds
  };

 private:
  int roomFor(int mine) const { return room(running_, held_ - mine); }
  // A seat's connections are `mine` from now (held under mutex_).
  void holds(int& mine, int connections);

  mutable std::mutex mutex_;
  std::map<std::string, Start> known_;
  int running_ = 0;  // transfers holding a seat
  int held_ = 0;     // connections they hold together
  int mostHeld_ = 0;
};

}  // namespace tavro
