#include "support/other_user.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace tavro::test {

std::string OtherUser::whyNot() {
  if (::geteuid() != 0) return "only root can act as another user";
  return {};
}

OtherUser::OtherUser(const std::function<bool()>& act) {
  if (!available()) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(ID) != 0 || ::setuid(ID) != 0) ::_exit(125);
    bool done = false;
    try {
      done = act();
    } catch (...) {
      // Nothing may unwind into the test's own code in this copy of it.
    }
    ::_exit(done ? 0 : 1);
  }
}

OtherUser::~OtherUser() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool OtherUser::succeeded(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tavro::test
