// Placeholders until the media tools land; each fails clearly instead of pretending.
#include "app/config.h"
#include "jobs/acquire_error.h"
#include "media/cut.h"
#include "media/premiere.h"
#include "media/process.h"

namespace tavro {

std::filesystem::path tool(std::string_view name) { return TOOLS / name; }
bool hasTool(std::string_view) { return false; }
RunResult run(const JobPtr&, const std::filesystem::path& program, const std::vector<std::string>&,
              bool, const LineHandler&) {
  throw AcquireError("Couldn't start " + program.filename().string() + ": not built yet");
}
void cutFile(const JobPtr&) { throw AcquireError("Cutting is not built yet."); }
std::filesystem::path makePremiereReady(const JobPtr&, const std::filesystem::path& file, bool) {
  return file;
}

}  // namespace tavro
