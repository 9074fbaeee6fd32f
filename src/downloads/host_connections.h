// What the helper learns about servers' connections while it runs, and how
// many connections all transfers hold together. One for the life of the
// process, owned by the service and handed to each download.
//
// - A server that refused the Nth connection gets at most N - 1 from then on.
// - A server where growth stopped by itself below the most starts at that
//   count next time.
// - Transfers running together share MAX_CONNECTIONS: each may grow to its
//   even share of them.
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

  // Holds a transfer's place among those running, from its making to its end.
  class Seat {
   public:
    explicit Seat(HostConnections& hosts);
    ~Seat();
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;
    // The most connections this transfer may hold while the others run.
    int share() const;

   private:
    HostConnections& hosts_;
  };

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Start> known_;
  int running_ = 0;  // transfers holding a seat
};

}  // namespace tavro
