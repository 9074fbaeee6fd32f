// Placeholder until start-up lands.
#include <cstdio>

#include "app/log.h"
#include "app/startup.h"

namespace tavro {

int runHelper(int, char**) {
  log("start-up is not built yet");
  return 1;
}

}  // namespace tavro
