// One accepted loopback connection: reads until a request is complete, hands
// it to the request handler, and carries its single answer.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "http/connection.h"
#include "http/parser.h"

namespace tavro {

class TcpConnection : public Connection, public std::enable_shared_from_this<TcpConnection> {
 public:
  // `handler` and `headCheck` outlive the connection.
  TcpConnection(boost::asio::ip::tcp::socket socket, const RequestHandler& handler, const HeadCheck& headCheck);

  // Waits for the next bytes without holding a thread; calls itself again
  // while the request is incomplete.
  void receive();
  // Only the first call answers; a later one is dropped.
  void sendAndClose(std::string message) override;

 private:
  void readAvailable(const boost::system::error_code& waitError);
  // Takes in `bytes` just read; false when the request is malformed.
  bool take(std::string_view bytes);
  // Runs the handler; a failure escaping it is answered, never passed on to
  // the connection threads, where it would end the process.
  void handle(const Request& request);
  void close();

  boost::asio::ip::tcp::socket socket_;
  const RequestHandler& handler_;
  const HeadCheck& headCheck_;
  // Received bytes: the head until it is complete, then the body when kept.
  // Each byte is looked at once: slow senders cost no parsing again.
  std::string buffer_;
  std::optional<RequestHead> head_;  // once its end has arrived
  std::size_t bodyReceived_ = 0;     // body bytes counted, kept or not
  bool keepBody_ = true;             // false once the head check refused the request
  std::atomic<bool> answered_ = false;
};

}  // namespace tavro
