// Polls a condition instead of sleeping for a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace tavro::test {

template <class Predicate>
bool waitFor(Predicate&& ready, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavro::test
