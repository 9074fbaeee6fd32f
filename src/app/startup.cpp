#include "app/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "api/server.h"
#include "platform/file_limit.h"
#include "app/maintenance_schedule.h"
#include "app/paths.h"
#include "app/stop_on_signals.h"
#include "app/token.h"
#include "base/config.h"
#include "base/log.h"
#include "base/port.h"
#include "base/support_folder.h"
#include "jobs/job.h"
#include "ytdlp/maintenance.h"
#include "ytdlp/ytdlp_place.h"

namespace tavro {
namespace {

// Fixes the configuration globals in their documented order.
void configure(const char* argv0) {
  PORT = parsePort(std::getenv("TAVRO_PORT"));
  SUPPORT = supportFolder();
  // The token lives here: no other user may list or read it.
  makePrivateFolder(SUPPORT);
  EXE_DIR = executableDirectory(argv0 != nullptr ? argv0 : "");
  TOOLS = toolsDirectory(std::getenv("TAVRO_TOOLS"), EXE_DIR);
  TOKEN = loadOrCreateToken(SUPPORT / "token");
}

void reportStart() {
  refreshVersion();
  const std::string ytdlp = locked([] { return YTDLP_VERSION; });
  log("Quorvel Helper " + VERSION + ", yt-dlp " + ytdlp + ", tools in " + TOOLS.string());
}

}  // namespace

int runHelper(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A closed log pipe must not kill the helper; socket writes already avoid
  // SIGPIPE on their own.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit must fail the one write that meets it ("Writing the file
  // failed: File too large"), not end the helper with every job in it.
  std::signal(SIGXFSZ, SIG_IGN);
  configure(argc > 0 ? argv[0] : nullptr);
  // Connections never take the descriptors the jobs need.
  Server server({.mostConnections = connectionLimitFor(raiseFileLimit())});
  const StopOnSignals stopping(server.mainLoop());
  const bool reporting = server.background().submit([] {
    reportStart();
    syncTokenFile(SUPPORT / "token");
  });
  if (!reporting) log("start-up report skipped: no thread to run it");
  MaintenanceSchedule maintenance(server.mainLoop(), server.background(), MaintenanceTimings{},
                                  autoUpdate);
  // A listener that cannot open ends the process inside listen(), except ::1
  // on a system without IPv6 loopback. Left to another program, "localhost"
  // over IPv6 would reach it with the token.
  server.listen("127.0.0.1", PORT, Server::Need::always);
  // The port is this helper's, so no other helper of this user is running, and
  // no request is served before the loop runs: nothing is using the places.
  removeEarlierPlaces();
  server.listen("::1", PORT, Server::Need::whereAvailable);
  server.run();
  return 0;
}

}  // namespace tavro
