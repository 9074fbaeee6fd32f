/*
 * Opens a blocking exchange with a loopback server: a request is built as text, written whole, and
 * the answer is collected until the server closes, then split into status, head and JSON body. The
 * descriptor belongs to one LoopbackSocket at a time. Socket failures and a missed deadline throw,
 * while an answer that cannot be parsed comes back with default or discarded fields.
 */
#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/sockets.h"

namespace tavro::test {

LoopbackSocket::LoopbackSocket(int port) {
  fd_ = openSocket(AF_INET);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close() may overwrite errno, so it is kept for the message. The destructor does not run when
    // a constructor throws, hence the close here.
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error(std::string("connect: ") + std::strerror(error));
  }
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackSocket::sendEachWrite() {
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

void LoopbackSocket::write(const std::string& bytes) {
  std::size_t sent = 0;
  // A send may take fewer bytes than offered, so the loop goes on from the first unsent one.
  while (sent < bytes.size()) {
    const ssize_t count = sendSome(fd_, bytes.data() + sent, bytes.size() - sent);
    if (count < 0) throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    sent += static_cast<std::size_t>(count);
  }
}

void LoopbackSocket::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

std::string LoopbackSocket::readToClose(std::chrono::milliseconds deadline) {
  std::string received;
  // The end time is fixed once, so a server that keeps trickling bytes cannot extend it.
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the server did not close the connection");
    pollfd wait{fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check.
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
    if (count == 0) return received;
    // A reset after the answer counts as the close.
    if (count < 0) return received;
    received.append(chunk, static_cast<std::size_t>(count));
  }
}

Answer parseAnswer(const std::string& raw) {
  Answer answer;
  const std::size_t end = raw.find("\r\n\r\n");
  // Without a blank line the status stays 0 and the body null.
  if (end == std::string::npos) return answer;
  answer.head = raw.substr(0, end);
  answer.payload = raw.substr(end + 4);
  // The prefix is 9 characters long, so "HTTP/1.1 404 Not Found" gives 404.
  if (answer.head.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(answer.head.substr(9, 3));
  answer.body = nlohmann::json::parse(answer.payload, nullptr, false);
  return answer;
}

std::string requestText(const Call& call) {
  std::string text = call.method + " " + call.target + " HTTP/1.1\r\n";
  // No Host is added; a caller that wants one lists it in the headers.
  for (const auto& [name, value] : call.headers) text += name + ": " + value + "\r\n";
  if (!call.body.empty()) text += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
  text += "\r\n";
  text += call.body;
  return text;
}

Answer roundTrip(int port, const std::string& raw) {
  LoopbackSocket socket(port);
  socket.write(raw);
  return parseAnswer(socket.readToClose());
}

Answer roundTrip(int port, const Call& call) { return roundTrip(port, requestText(call)); }

std::string hostFor(int port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace tavro::test
