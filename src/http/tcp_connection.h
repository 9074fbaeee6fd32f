// One accepted loopback connection: reads until a request is complete, hands
// it to the request handler, and carries its single answer.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "http/body_nesting.h"
#include "http/connection.h"
#include "http/connection_roster.h"
#include "http/parser.h"

namespace tavro {

class TcpConnection : public Connection, public std::enable_shared_from_this<TcpConnection> {
 public:
  // `socket`'s executor is a strand of its own, on which every read, the head
  // deadline and a close for room run. `handler`, `headCheck` and `roster`
  // outlive the connection.
  TcpConnection(boost::asio::ip::tcp::socket socket, const RequestHandler& handler, const HeadCheck& headCheck,
                ConnectionRoster& roster, std::chrono::milliseconds headDeadline);
  ~TcpConnection() override;

  // Joins the roster (or closes at once when it has no room), then starts the
  // head deadline and the first read on the connection's strand. Called on the
  // accepting thread, one connection after another.
  void start();
  // Only the first call answers; a later one is dropped.
  void sendAndClose(std::string message) override;

 private:
  // The part of start() that runs on the strand.
  void join();
  // Waits for the next bytes without holding a thread; called again while the
  // request is incomplete.
  void receive();
  void readAvailable(const boost::system::error_code& waitError);
  // Takes in `bytes` just read; false when the request is malformed.
  bool take(std::string_view bytes);
  // Runs the handler; a failure escaping it is answered, never passed on to
  // the connection threads, where it would end the process.
  void handle(const Request& request);
  // Closes a connection that is still reading, on its strand: the deadline stops too.
  void closeUnanswered();
  // Closes the socket and leaves the roster; any thread, once the reading is over.
  void close();

  boost::asio::ip::tcp::socket socket_;
  const RequestHandler& handler_;
  const HeadCheck& headCheck_;
  ConnectionRoster& roster_;
  std::chrono::milliseconds headDeadline_;
  boost::asio::steady_timer headTimer_;
  std::optional<ConnectionRoster::Ticket> ticket_;  // none when the roster had no room
  // Received bytes: the head until it is complete, then the body when kept.
  // Each byte is looked at once: slow senders cost no parsing again.
  std::string buffer_;
  std::optional<RequestHead> head_;  // once its end has arrived
  bool headComplete_ = false;        // read and written on the strand only
  std::size_t bodyReceived_ = 0;     // body bytes counted, kept or not
  bool keepBody_ = true;             // false once the head check refused the request
  BodyNesting nesting_;              // of every body byte, kept or not
  std::atomic<bool> answered_ = false;
  std::atomic<bool> closed_ = false;
};

}  // namespace tavro
