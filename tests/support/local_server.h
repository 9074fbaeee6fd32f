// A real HTTP server on a free loopback port for the length of one test.
#pragma once

#include <string>
#include <thread>

#include <httplib.h>

namespace tavro::test {

// Register routes on server() before start(); the destructor stops and joins.
class LocalServer {
 public:
  LocalServer() = default;
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return server_; }
  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(const std::string& path) const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tavro::test
