#include "downloads/host_connections.h"

#include <algorithm>

#include <boost/url/parse.hpp>

namespace tavro {

std::string HostConnections::originOf(const std::string& url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return url;
  return std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port());
}

HostConnections::Start HostConnections::startFor(const std::string& origin) const {
  std::lock_guard guard(mutex_);
  const auto found = known_.find(origin);
  return found == known_.end() ? Start{} : found->second;
}

void HostConnections::refused(const std::string& origin, int working) {
  std::lock_guard guard(mutex_);
  Start& start = known_[origin];
  start.ceiling = std::clamp(working, 1, start.ceiling);
  start.connections = std::min(start.connections, start.ceiling);
}

void HostConnections::settled(const std::string& origin, int count) {
  std::lock_guard guard(mutex_);
  Start& start = known_[origin];
  start.connections = std::clamp(count, 1, start.ceiling);
}

HostConnections::Seat::Seat(HostConnections& hosts) : hosts_(hosts) {
  std::lock_guard guard(hosts_.mutex_);
  ++hosts_.running_;
}

HostConnections::Seat::~Seat() {
  std::lock_guard guard(hosts_.mutex_);
  --hosts_.running_;
  hosts_.held_ -= mine_;
}

int HostConnections::room(int transfers, int othersHold) {
  const int share = std::max(1, MAX_CONNECTIONS / std::max(1, transfers));
  return std::max(0, std::min(share, MAX_CONNECTIONS - othersHold));
}

int HostConnections::Seat::room() const {
  std::lock_guard guard(hosts_.mutex_);
  return hosts_.roomFor(mine_);
}

int HostConnections::mostHeld() const {
  std::lock_guard guard(mutex_);
  return mostHeld_;
}

void HostConnections::holds(int& mine, int connections) {
  held_ += connections - mine;
  mine = connections;
  mostHeld_ = std::max(mostHeld_, held_);
}

void HostConnections::Seat::hold(int connections) {
  std::lock_guard guard(hosts_.mutex_);
  hosts_.holds(mine_, connections);
}

bool HostConnections::Seat::mayAdd(int connections) {
  std::lock_guard guard(hosts_.mutex_);
  hosts_.holds(mine_, connections);
  if (connections >= hosts_.roomFor(mine_)) return false;
  hosts_.holds(mine_, connections + 1);
  return true;
}

}  // namespace tavro
