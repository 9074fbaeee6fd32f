/*
 * Gives the client an environment of three entries, so nothing of the test runner's own reaches
 * it, and starts it in the sandbox folder.
 */
#include "client/client_run.h"

namespace tavro::test {

std::map<std::string, std::string> ClientRun::clientEnv() const {
  return {{"HOME", (box / "home").string()}, {"TAVRO_PORT", std::to_string(port)}, {"PATH", "/usr/bin:/bin"}};
}

std::unique_ptr<ClientProcess> ClientRun::startClient(const std::vector<std::string>& args) {
  return std::make_unique<ClientProcess>(args, clientEnv(), box.path());
}

ClientResult ClientRun::tavro(const std::vector<std::string>& args) { return startClient(args)->finish(); }

}  // namespace tavro::test
