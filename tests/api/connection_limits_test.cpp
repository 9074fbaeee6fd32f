// The server with a small connection limit and a short head deadline: crowds of
// idle connections make room for new ones, a connection being answered is
// never closed for room, and a head must be complete within the deadline
// however its bytes trickle in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "jobs/job.h"
#include "serving.h"
#include "support/sockets.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

// A client connection the test looks at without reading: whether the server
// has begun an answer or closed.
class Client {
 public:
  // `receiveBuffer`, when set, caps what the system holds for the test unread.
  explicit Client(int port, int receiveBuffer = 0) : fd_(openSocket(AF_INET)) {
    if (fd_ >= 0 && receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("could not connect");
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // False once the server has closed.
  bool send(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t count = sendSome(fd_, bytes.data() + sent, bytes.size() - sent);
      if (count < 0) return false;
      sent += static_cast<std::size_t>(count);
    }
    return true;
  }
  // Whether an answer or the close arrives within `deadline`.
  bool heardWithin(std::chrono::milliseconds deadline) {
    pollfd wait{fd_, POLLIN, 0};
    return ::poll(&wait, 1, static_cast<int>(deadline.count())) > 0;
  }
  // Closed without a byte of answer within `deadline`.
  bool closedUnansweredWithin(std::chrono::milliseconds deadline) {
    if (!heardWithin(deadline)) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }
  // Everything until the close.
  std::string readAll() {
    std::string received;
    char chunk[65536];
    while (heardWithin(20s)) {
      const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
      if (count <= 0) break;
      received.append(chunk, static_cast<std::size_t>(count));
    }
    return received;
  }

 private:
  int fd_;
};

class ConnectionLimits : public Serving {
 protected:
  ConnectionLimits() { mostConnections_ = 4; }

  std::string ping() const {
    return "GET /ping HTTP/1.1\r\nHost: " + hostFor(port()) + "\r\n\r\n";
  }
  // Opens `count` connections that send nothing, in order.
  std::vector<Client> silent(int count) {
    std::vector<Client> clients;
    for (int i = 0; i < count; ++i) clients.emplace_back(port());
    return clients;
  }
};

TEST_F(ConnectionLimits, IdleConnectionsMakeRoomOldestFirst) {
  std::vector<Client> crowd = silent(20);
  EXPECT_EQ(call("GET", "/ping").status, 200);
  EXPECT_LE(server().openConnections(), 4u);
  // Twenty, then the ping: the seventeen that waited longest made room.
  for (int i = 0; i < 17; ++i) EXPECT_TRUE(crowd[i].closedUnansweredWithin(10s)) << i;
  for (int i = 17; i < 20; ++i) EXPECT_FALSE(crowd[i].heardWithin(0ms)) << i;
}

TEST_F(ConnectionLimits, ConnectionsBeingAnsweredAreNeverClosedForRoom) {
  // An answer of about 8 MB: more than the server's socket and a small
  // receive buffer hold while nobody reads it.
  const std::string longLink = "https://example.com/" + std::string(20000, 'x');
  for (int i = 0; i < 400; ++i) registerJob(std::make_shared<Job>(longLink, "/tmp"));
  const std::string jobs =
      "GET /jobs HTTP/1.1\r\nHost: " + hostFor(port()) + "\r\nX-Tavro-Token: " + TEST_TOKEN + "\r\n\r\n";
  std::vector<Client> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back(port(), 65536);
    ASSERT_TRUE(readers.back().send(jobs));
    ASSERT_TRUE(readers.back().heardWithin(20s)) << "the answer did not begin";
  }
  // All four are being answered: a newcomer is closed unanswered at once.
  Client refused(port());
  refused.send(ping());
  EXPECT_TRUE(refused.closedUnansweredWithin(10s));

  // One answer read to its end leaves room; idle connections then make room
  // for each other while the three slow readers keep their answers.
  const std::string first = readers[0].readAll();
  EXPECT_FALSE(parseAnswer(first).body.is_discarded()) << "incomplete answer of " << first.size() << " bytes";
  std::vector<Client> crowd = silent(10);
  EXPECT_EQ(call("GET", "/ping").status, 200);
  for (std::size_t i = 1; i < readers.size(); ++i) {
    const Answer answer = parseAnswer(readers[i].readAll());
    EXPECT_EQ(answer.status, 200) << i;
    EXPECT_EQ(answer.body.size(), 400u) << i;
  }
  locked([] { JOBS.clear(); });
}

class HeadDeadline : public Serving {
 protected:
  HeadDeadline() { headDeadline_ = 1s; }
};

TEST_F(HeadDeadline, AHeadMustBeCompleteWithinItHoweverItTrickles) {
  const auto opened = std::chrono::steady_clock::now();
  const auto since = [&] { return std::chrono::steady_clock::now() - opened; };
  Client idle(port());
  Client trickling(port());
  Client bodyPending(port());
  const std::string head = "POST /ping HTTP/1.1\r\nHost: " + hostFor(port()) + "\r\nContent-Length: 20\r\n\r\n";
  ASSERT_TRUE(bodyPending.send(head + std::string(10, 'x')));

  // A byte every 100 ms of a head that would end long after the deadline.
  const std::string endless = "GET /ping HTTP/1.1\r\nHost: " + hostFor(port()) + "\r\nX-Pad: " + std::string(1000, 'p');
  std::size_t sent = 0;
  while (sent < endless.size() && trickling.send(endless.substr(sent, 1)) && !trickling.heardWithin(100ms)) ++sent;
  EXPECT_GE(since(), 1s) << "closed before the deadline";
  EXPECT_LT(sent, endless.size()) << "bytes arriving kept the connection open";
  EXPECT_TRUE(trickling.closedUnansweredWithin(10s));
  EXPECT_TRUE(idle.closedUnansweredWithin(10s));

  // A complete head waits for its body as long as the client takes.
  EXPECT_FALSE(bodyPending.heardWithin(1s));
  ASSERT_TRUE(bodyPending.send(std::string(10, 'x')));
  EXPECT_EQ(parseAnswer(bodyPending.readAll()).status, 200);
}

}  // namespace
}  // namespace tavro::test
