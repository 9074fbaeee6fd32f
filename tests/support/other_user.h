// Another local user at work beside the helper: a forked child that drops to
// the customary "nobody" user (65534) and runs one action. Only root can
// start one; check available() and skip with whyNot() otherwise.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace tavro::test {

class OtherUser {
 public:
  static constexpr uid_t ID = 65534;

  // Starts `act` as that user; its result becomes the child's exit status.
  explicit OtherUser(const std::function<bool()>& act);
  // Ends the child if it still runs.
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  static bool available() { return whyNot().empty(); }
  static std::string whyNot();

  // Waits up to `limit` for the action to end; true when it ended and succeeded.
  bool succeeded(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
};

}  // namespace tavro::test
