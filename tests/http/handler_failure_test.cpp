// A request handler that fails must not take the connection threads (and with
// them the process) down: the request gets an answer and the next is served.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/listener.h"
#include "http/response.h"
#include "support/loopback_client.h"

namespace tavro {
namespace {

using boost::asio::ip::tcp;

TEST(ConnectionHandler, FailureEscapingItIsAnsweredAndServingGoesOn) {
  const RequestHandler handler = [](const Request& request, const ConnectionPtr& connection) {
    if (request.path == "/answered-then-fails") {
      respondOk(connection);
      throw std::runtime_error("after the answer");
    }
    if (request.path == "/fails") throw std::runtime_error("[json.exception.type_error.316] invalid UTF-8");
    respondOk(connection);
  };
  // Outlives every connection, which leaves it when it goes.
  ConnectionRoster roster(MOST_CONNECTIONS);
  // The connection threads outlive the main loop: its pending accept holds a
  // socket made for their services.
  boost::asio::thread_pool connections(2);
  boost::asio::io_context mainLoop;
  tcp::acceptor acceptor(mainLoop, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const HeadCheck keepEveryBody;  // no early refusal: every request reaches the handler
  Listener listener(std::move(acceptor), connections.get_executor(), handler, keepEveryBody, roster, HEAD_DEADLINE,
                    "127.0.0.1", [] {});
  listener.acceptNext();
  std::thread loop([&] { mainLoop.run(); });

  const auto get = [&](const std::string& path) {
    return test::roundTrip(listener.port(), test::Call{"GET", path, {{"Host", "127.0.0.1"}}, ""});
  };
  struct Case {
    std::string path;
    int status;
    nlohmann::json body;
  };
  const Case cases[] = {
      {"/fails", 500, {{"error", "Something went wrong inside Quorvel. Try again."}}},
      {"/answered-then-fails", 200, {{"ok", true}}},
      {"/fails", 500, {{"error", "Something went wrong inside Quorvel. Try again."}}},
      {"/fine", 200, {{"ok", true}}},
  };
  for (const Case& c : cases) {
    const test::Answer answer = get(c.path);
    EXPECT_EQ(answer.status, c.status) << c.path;
    EXPECT_EQ(answer.body, c.body) << c.path;
  }

  mainLoop.stop();
  loop.join();
  connections.stop();
  connections.join();
}

}  // namespace
}  // namespace tavro
