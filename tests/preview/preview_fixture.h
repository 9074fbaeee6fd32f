// A local HTTP server with media fixtures, and the globals a preview reads,
// set for one test and put back afterwards.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/config.h"
#include "jobs/acquire_error.h"
#include "links/services.h"
#include "support/local_server.h"
#include "support/sandbox.h"

namespace tavro::test {

// The message of the AcquireError `call` throws, or "(no error)".
inline std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AcquireError& e) {
    return e.msg;
  }
  return "(no error)";
}

class PreviewTest : public ::testing::Test {
 protected:
  PreviewTest() : savedTools_(TOOLS), savedServices_(SERVICES) {
    // No programs unless a test links some in.
    TOOLS = sandbox_ / "tools";
    std::filesystem::create_directories(TOOLS);
    std::filesystem::create_directories(files());
    server_.server().set_mount_point("/files", files().string());
    // Recorded before the answer goes out, so the client never sees an answer
    // whose request is not in seen() yet.
    server_.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard guard(seenLock_);
      seen_.push_back(req);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~PreviewTest() override {
    TOOLS = savedTools_;
    SERVICES = savedServices_;
  }

  // Media served under "/files/".
  std::filesystem::path files() const { return sandbox_ / "files"; }
  httplib::Server& http() { return server_.server(); }
  // Call after registering routes.
  void start() { server_.start(); }
  std::string url(const std::string& path) const { return server_.url(path); }
  std::string port() const { return std::to_string(server_.port()); }
  // The same server under a name that resolves to loopback: curl and the
  // system resolver answer every "*.localhost" name with 127.0.0.1.
  std::string urlAt(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + port() + path;
  }
  std::vector<httplib::Request> seen() {
    std::lock_guard guard(seenLock_);
    return seen_;
  }

  Sandbox sandbox_;

 private:
  std::filesystem::path savedTools_;
  ServiceTable savedServices_;
  // Declared before the server, so they outlive its threads.
  std::mutex seenLock_;
  std::vector<httplib::Request> seen_;
  LocalServer server_;
};

}  // namespace tavro::test
