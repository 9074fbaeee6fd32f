// One loopback listener: accepts connections on the main loop and hands each
// to the connection threads.
#pragma once

#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "http/connection.h"
#include "http/connection_roster.h"

namespace tavro {

class Listener {
 public:
  // `acceptor` is open and listening. `onFailure` runs when the listener fails
  // for good; `connections` runs every accepted connection's reads; `handler`
  // answers each request and `headCheck` looks at each head first; `roster`
  // counts the connections of every listener of the server and closes the
  // idle ones for room; each connection must send its head within
  // `headDeadline`. `handler`, `headCheck` and `roster` outlive the listener.
  Listener(boost::asio::ip::tcp::acceptor acceptor, boost::asio::any_io_executor connections,
           const RequestHandler& handler, const HeadCheck& headCheck, ConnectionRoster& roster,
           std::chrono::milliseconds headDeadline, std::string host, std::function<void()> onFailure);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void acceptNext();
  std::uint16_t port() const;
  void close();

 private:
  void accepted(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::any_io_executor connections_;
  const RequestHandler& handler_;
  const HeadCheck& headCheck_;
  ConnectionRoster& roster_;
  std::chrono::milliseconds headDeadline_;
  std::string host_;
  std::function<void()> onFailure_;
  boost::asio::steady_timer pause_;  // waits out a shortage of descriptors
};

}  // namespace tavro
