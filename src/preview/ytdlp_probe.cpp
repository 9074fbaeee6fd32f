// The preview of a video-site link, from yt-dlp's metadata.
#include <string>
#include <vector>

#include "jobs/acquire_error.h"
#include "media/process.h"
#include "preview/probe.h"
#include "preview/ytdlp_info.h"
#include "ytdlp/ytdlp_error.h"

namespace tavro {

nlohmann::json probeYtDlp(const std::string& url, std::chrono::milliseconds toolLimit) {
  if (!hasTool("yt-dlp")) throw AcquireError("Quorvel's downloader (yt-dlp) is missing. Run Install Quorvel again.");

  // "-J" prints the metadata of the one video as a single JSON object and downloads nothing.
  std::vector<std::string> args = {"-J", "--no-playlist", "--no-warnings", "--no-colors",
                                   "--remote-components", "ejs:github"};
  if (hasTool("deno")) {
    args.push_back("--js-runtimes");
    args.push_back("deno:" + tool("deno").string());
  }
  // "--" keeps a link that starts with "-" from being read as an option.
  args.push_back("--");
  args.push_back(url);

  // The whole output is one document, and a long video's can be large: keep all of it.
  const RunResult result = runWithin(toolLimit, tool("yt-dlp"), args, true);
  const nlohmann::json info = result.code == 0 ? nlohmann::json::parse(result.out, nullptr, false)
                                               : nlohmann::json();
  if (!info.is_object()) throw AcquireError(ytdlpError(result.err));
  if (const auto type = info.find("_type"); type != info.end() && *type == "playlist")
    throw AcquireError("That's a playlist. Open one video and copy its link instead.");
  return reduceYtDlpInfo(info);
}

}  // namespace tavro
