// The helper started for one test, and build/tavro run against it with the
// same home folder and port.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/client_process.h"
#include "jobs/helper_run.h"

namespace tavro::test {

class ClientRun : public HelperRun {
 protected:
  // The client's environment: the helper's home and port.
  std::map<std::string, std::string> clientEnv() const;
  // Starts the client in the sandbox folder.
  std::unique_ptr<ClientProcess> startClient(const std::vector<std::string>& args);
  // Runs the client to its end.
  ClientResult tavro(const std::vector<std::string>& args);
};

}  // namespace tavro::test
