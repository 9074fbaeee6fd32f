/*
 * Starts the helper process with its environment filled in, waits until it reports its port, then
 * keeps the token for the requests that call() builds.
 */
#include "support/serving_helper.h"

#include <stdexcept>

#include "support/sandbox.h"

namespace tavro::test {

ServingHelper::ServingHelper(const std::filesystem::path& home, HelperOptions options) {
  const auto tools = home / "tools";
  std::filesystem::create_directories(tools);
  // emplace leaves a name the caller already set as it is, so options win over these defaults.
  options.env.emplace("HOME", home.string());
  options.env.emplace("TAVRO_PORT", std::to_string(port_));
  options.env.emplace("PATH", "/usr/bin:/bin");
  options.env.emplace("TAVRO_TOOLS", tools.string());
  process_ = std::make_unique<HelperProcess>(options);
  if (!process_->waitForMessage("listening on 127.0.0.1 port " + std::to_string(port_)))
    throw std::runtime_error("the helper did not start serving");
  // Read after the wait, because a file that is not there yet would silently give an empty token.
  token_ = readFile(home / "Library/Application Support/Orvane/TAVRO/token");
}

Call ServingHelper::call(const std::string& method, const std::string& target, const std::string& body,
                         bool withToken) const {
  Call request{method, target, {{"Host", hostFor(port_)}}, body};
  if (withToken) request.headers.emplace_back("X-Tavro-Token", token_);
  return request;
}

}  // namespace tavro::test
