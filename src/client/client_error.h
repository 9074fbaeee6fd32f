// A command that cannot go on: the sentence the user reads and the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace tavro {

// Exit statuses of the client.
inline constexpr int EXIT_DONE = 0;
// A job, a preview, a cancel or an update the helper could not carry out.
inline constexpr int EXIT_FAILED = 1;
// The helper, its token or an argument could not be used.
inline constexpr int EXIT_UNUSABLE = 2;

struct ClientError : std::runtime_error {
  ClientError(const std::string& sentence, int exitStatus) : std::runtime_error(sentence), status(exitStatus) {}
  int status;
};

}  // namespace tavro
