// Calls to the helper's API on 127.0.0.1: the Host and token headers, JSON in
// and out, and a sentence for each way the helper cannot be used.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

// One answer of the helper.
struct HelperAnswer {
  int status = 0;
  nlohmann::json body;
  // The error sentence of an answer {"error": ...}; empty for any other.
  std::string error() const;
};

class HelperApi {
 public:
  // The helper on 127.0.0.1:`port`, whose token is in `tokenFile` (read at the
  // first call that needs it).
  HelperApi(std::uint16_t port, std::filesystem::path tokenFile);

  // "/ping", which needs no token. Throws ClientError when what answers is not the helper.
  nlohmann::json ping();
  HelperAnswer get(const std::string& target);
  // `patience`: how long the answer may take (a preview or an update runs
  // external programs before it answers).
  HelperAnswer post(const std::string& target, const nlohmann::json& body = nullptr,
                    std::chrono::milliseconds patience = std::chrono::seconds(30));

  // "127.0.0.1:PORT".
  std::string address() const;

 private:
  // Every other failure to get a JSON answer throws ClientError (EXIT_UNUSABLE).
  HelperAnswer send(const std::string& method, const std::string& target, const std::string& body,
                    bool withToken, std::chrono::milliseconds patience);
  const std::string& token();

  std::uint16_t port_;
  std::filesystem::path tokenFile_;
  std::optional<std::string> token_;
};

}  // namespace tavro
