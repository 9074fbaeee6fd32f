// The far end of one request: where its single answer goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/request.h"

namespace tavro {

class Connection {
 public:
  virtual ~Connection() = default;
  // Writes `message` as the last thing on the connection and closes it once the
  // write has completed or failed. Returns at once; callable from any thread.
  virtual void sendAndClose(std::string message) = 0;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// Answers one complete request exactly once on its connection.
using RequestHandler = std::function<void(const Request&, const ConnectionPtr&)>;

}  // namespace tavro
