// The built helper started in a sandboxed home on a free port, waited for until
// it serves, with the token it wrote.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/helper_process.h"
#include "support/loopback_client.h"

namespace tavro::test {

class ServingHelper {
 public:
  // `options` may carry limits and extra environment; HOME, TAVRO_PORT, PATH
  // and TAVRO_TOOLS (an empty folder under `home` unless given) are filled in.
  explicit ServingHelper(const std::filesystem::path& home, HelperOptions options = {});

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  HelperProcess& process() { return *process_; }
  // True while the child has not exited.
  bool running() { return !process_->waitForExit(std::chrono::milliseconds(0)); }

  // A request with the right Host and, when `withToken`, the token.
  Call call(const std::string& method, const std::string& target, const std::string& body = "",
            bool withToken = true) const;
  Answer send(const Call& request) const { return roundTrip(port_, request); }

 private:
  int port_ = freePort();
  std::unique_ptr<HelperProcess> process_;
  std::string token_;
};

}  // namespace tavro::test
