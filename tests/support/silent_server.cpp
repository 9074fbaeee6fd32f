/*
 * Listens with a backlog of 16 and never calls accept, so clients can connect but get no answer.
 */
#include "support/silent_server.h"

#include <unistd.h>

#include "support/loopback_listener.h"

namespace tavro::test {

SilentServer::SilentServer() { fd_ = listenOnLoopback(16, port_); }

SilentServer::~SilentServer() { ::close(fd_); }

std::string SilentServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tavro::test
