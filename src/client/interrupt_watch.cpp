#include "client/interrupt_watch.h"

#include <time.h>

namespace tavro {
namespace {

// A signal handler can only reach state of static storage; one watch lives at a time.
volatile sig_atomic_t firstSignal = 0;
volatile sig_atomic_t signalCount = 0;

void note(int number) {
  if (firstSignal == 0) firstSignal = number;
  signalCount = signalCount + 1;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  firstSignal = 0;
  signalCount = 0;
  struct sigaction action {};
  action.sa_handler = &note;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a nap ends as soon as the signal comes.
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, &previousInt_);
  ::sigaction(SIGTERM, &action, &previousTerm_);
}

InterruptWatch::~InterruptWatch() {
  ::sigaction(SIGINT, &previousInt_, nullptr);
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
}

int InterruptWatch::signal() const { return firstSignal; }

int InterruptWatch::count() const { return signalCount; }

void InterruptWatch::nap(std::chrono::milliseconds span) const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(span - seconds);
  struct timespec wanted {};
  wanted.tv_sec = static_cast<time_t>(seconds.count());
  wanted.tv_nsec = static_cast<long>(rest.count());
  // An interrupted nanosleep returns early on purpose: it is not resumed.
  ::nanosleep(&wanted, nullptr);
}

}  // namespace tavro
