/*
 * Both handlers hand their slow work to the background runner and return without waiting for it.
 * The task holds its own copy of the connection pointer and sends the answer itself, success or
 * failure. If the runner does not accept the task, the handler answers instead.
 */
#include "api/endpoints.h"
#include "api/json_body.h"
#include "http/response.h"
#include "jobs/failure_text.h"
#include "jobs/job.h"
#include "preview/probe.h"
#include "ytdlp/maintenance.h"

namespace tavro {
namespace {

constexpr const char* BUSY =
    "Quorvel couldn't start that: the computer is running too many programs. Close some and try again.";

}  // namespace

void previewLink(const Request& request, const ConnectionPtr& connection,
                 const ServiceContext& context) {
  const auto body = bodyObject(request, {"url"});
  const auto url = body ? textField(*body, "url") : std::nullopt;
  if (!url || url->empty()) return respondError(connection, 400, "Paste a link first.");
  // A preview runs yt-dlp or fetches the file's first bytes: seconds, sometimes more.
  const bool started = context.background.submit([connection, link = *url] {
    // The exception is turned into an answer inside the task, because the handler that submitted
    // it may have returned long ago.
    try {
      respond(connection, 200, probe(link));
    } catch (const std::exception& error) {
      respondError(connection, 400, failureText(error, "Quorvel couldn't preview that link."));
    }
  });
  if (!started) respondError(connection, 400, BUSY);
}

void updateTool(const Request&, const ConnectionPtr& connection, const ServiceContext& context) {
  const bool started = context.background.submit([connection] {
    try {
      // A failed update can be reported in two ways: ok is false and said carries the text, or an
      // exception is thrown. Both end as a 400.
      const auto [ok, said] = updateYtDlp();
      if (!ok) return respondError(connection, 400, said);
      // Read after the update has finished, and under the lock because YTDLP_VERSION is shared.
      const std::string version = locked([] { return YTDLP_VERSION; });
      respond(connection, 200, {{"ok", true}, {"ytdlp", version}, {"said", said}});
    } catch (const std::exception& error) {
      respondError(connection, 400, failureText(error, "Quorvel couldn't update its downloader (yt-dlp)."));
    }
  });
  if (!started) respondError(connection, 400, BUSY);
}

}  // namespace tavro
