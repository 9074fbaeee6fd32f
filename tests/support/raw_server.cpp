/*
 * Serves raw HTTP on loopback by handing each accepted socket to the test's handler. The
 * constructor starts one accepting thread, which in turn starts a thread per connection; that
 * thread reads the request head, runs the handler and closes the socket. Shutdown hangs on
 * stopping_, which ends the accept loop and is also passed to the handlers.
 */
#include "support/raw_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_listener.h"
#include "support/sockets.h"

namespace tavro::test {
namespace {

// Reads until the blank line that ends the request head (or the peer goes).
std::string readHead(int fd) {
  std::string head;
  char chunk[4096];
  // Searches the whole of head each time, so a blank line split between two recv calls is still
  // found. Bytes that arrive after it stay in the result.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
    if (count <= 0) break;
    head.append(chunk, static_cast<std::size_t>(count));
  }
  return head;
}

}  // namespace

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  fd_ = listenOnLoopback(64, port_);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  // Joined first, so that the loop neither polls a closed descriptor nor adds a connection thread
  // that nobody joins.
  acceptor_.join();
  ::close(fd_);
  std::lock_guard guard(mutex_);
  for (auto& connection : connections_) connection.join();
}

void RawServer::acceptLoop() {
  while (!stopping_) {
    // Polls with a short timeout so the destructor's flag is seen promptly.
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;
    const int client = acceptConnection(fd_);
    if (client < 0) continue;
    std::lock_guard guard(mutex_);
    connections_.emplace_back([this, client] {
      handler_(client, readHead(client), stopping_);
      ::close(client);
    });
  }
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  // A send may take only part of the bytes, so each round goes on after those already sent.
  while (sent < bytes.size()) {
    const ssize_t count = sendSome(fd, bytes.data() + sent, bytes.size() - sent);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

std::string responseHead(long long length, const std::string& type) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nConnection: close\r\n";
  if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
  return head + "\r\n";
}

}  // namespace tavro::test
