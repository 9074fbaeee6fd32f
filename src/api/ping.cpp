#include "api/endpoints.h"
#include "base/config.h"
#include "http/response.h"
#include "jobs/job.h"
#include "media/process.h"

namespace tavro {

void ping(const Request&, const ConnectionPtr& connection, const ServiceContext&) {
  nlohmann::json tools = nlohmann::json::object();
  // Looked at afresh each time: the installer may fill the folder while we run.
  for (const char* name : {"yt-dlp", "ffmpeg", "ffprobe", "deno"}) tools[name] = hasTool(name);
  const std::string ytdlp = locked([] { return YTDLP_VERSION; });
  respond(connection, 200,
          {{"app", "tavro-helper"}, {"version", VERSION}, {"ytdlp", ytdlp}, {"tools", tools}});
}

}  // namespace tavro
