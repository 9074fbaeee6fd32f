// The user-facing message a step fails with.
#pragma once

#include <functional>
#include <string>

#include "jobs/acquire_error.h"

namespace tavro::test {

// Runs `step` and returns the message of the AcquireError it throws, or
// "(no failure)" when it returns normally.
inline std::string failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const AcquireError& error) {
    return error.msg;
  }
  return "(no failure)";
}

}  // namespace tavro::test
