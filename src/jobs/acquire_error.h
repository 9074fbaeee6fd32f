// A failure meant for the user: `msg` is the exact sentence the panel shows.
#pragma once

#include <stdexcept>
#include <string>

namespace tavro {

struct AcquireError : std::runtime_error {
  explicit AcquireError(std::string message) : std::runtime_error(message), msg(std::move(message)) {}
  std::string msg;
};

}  // namespace tavro
