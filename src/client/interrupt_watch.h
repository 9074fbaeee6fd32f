// Ctrl-C (SIGINT) and SIGTERM caught while a command follows its jobs, so it
// can cancel them before it ends.
#pragma once

#include <signal.h>

#include <chrono>

namespace tavro {

class InterruptWatch {
 public:
  // Installs the handlers; the previous ones come back when the watch ends.
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The first signal that came; 0 while none has.
  int signal() const;
  // How many signals have come.
  int count() const;
  // Sleeps for `span`, or less when a signal comes.
  void nap(std::chrono::milliseconds span) const;

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

}  // namespace tavro
