// A raw HTTP/1.1 client for the helper's loopback API: sends exactly the bytes
// a test writes (odd Host headers, half requests) and reads until the server closes.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro::test {

// One open TCP connection to 127.0.0.1:port; closed by the destructor.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int port);
  ~LoopbackSocket();
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  void write(const std::string& bytes);
  // Sends each write at once instead of gathering small ones (no Nagle delay).
  void sendEachWrite();
  // Ends our side of the connection; the server sees end-of-stream.
  void shutdownWrite();
  // Everything the server sends until it closes; throws when it has not closed
  // within `deadline`.
  std::string readToClose(std::chrono::milliseconds deadline = std::chrono::seconds(10));

 private:
  int fd_ = -1;
};

// A parsed answer of the helper.
struct Answer {
  int status = 0;
  std::string head;      // status line and header lines, without the blank line
  std::string payload;   // the bytes after the blank line
  nlohmann::json body;   // payload read as JSON (discarded when it is not JSON)
};

Answer parseAnswer(const std::string& raw);

// A request to build; `headers` are sent as given, in order. Content-Length is
// added when the body is not empty.
struct Call {
  std::string method = "GET";
  std::string target = "/ping";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

std::string requestText(const Call& call);
// Sends the bytes, reads until close and parses the answer.
Answer roundTrip(int port, const std::string& raw);
Answer roundTrip(int port, const Call& call);

// "127.0.0.1:<port>", the Host the helper accepts.
std::string hostFor(int port);

}  // namespace tavro::test
