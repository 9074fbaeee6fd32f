// A loopback HTTP server that writes exactly the bytes a test gives it: wrong
// lengths, a body cut short, a stall. Each connection runs the handler on a
// thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::test {

class RawServer {
 public:
  // Gets the connected socket and the request head it read; `stopping` is set
  // when the server is being destroyed, so a stalling handler can end.
  using Handler = std::function<void(int fd, const std::string& head, const std::atomic<bool>& stopping)>;

  explicit RawServer(Handler handler);
  // Stops accepting, tells the handlers to stop and joins every thread.
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // "http://127.0.0.1:<port>" + path.
  std::string url(const std::string& path) const;

 private:
  void acceptLoop();

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;
  std::mutex mutex_;  // guards connections_
  std::vector<std::thread> connections_;
};

// Writes all of `bytes`; false when the peer has gone.
bool sendAll(int fd, const std::string& bytes);

// A response head with status 200, the given type and, when `length` is not
// negative, that Content-Length; the connection closes after the body.
std::string responseHead(long long length, const std::string& type = "video/mp4");

}  // namespace tavro::test
