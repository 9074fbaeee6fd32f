#include "api/endpoints.h"
#include "api/json_body.h"
#include "base/config.h"
#include "base/log.h"
#include "base/utf8.h"
#include "http/response.h"
#include "jobs/job.h"
#include "links/url_text.h"

namespace tavro {
namespace {

constexpr std::size_t LONGEST_LINK = 8191;
// The panel counts as open when it polled this recently.
constexpr auto PANEL_OPEN_WINDOW = std::chrono::seconds(5);
// A link waiting longer than this is dropped at the next poll.
constexpr auto HANDOFF_LIFETIME = std::chrono::seconds(600);

// Read the way "/tavro" reads a link: browsers leave "|", "[", "]" and more raw
// in a tab's address, which a strict URL parser refuses.
bool isWebLink(const std::string& link) {
  return countCodePoints(link) <= LONGEST_LINK && parseWebLink(link).has_value();
}

}  // namespace

void sendFromChrome(const Request& request, const ConnectionPtr& connection,
                    const ServiceContext& context) {
  if (request.method != "POST") return respondError(connection, 403, "no");
  if (!request.header("origin").starts_with("chrome-extension://")) {
    return respondError(connection, 403, "no");
  }
  const auto body = bodyObject(request, {"url"});
  const auto link = body ? textField(*body, "url") : std::nullopt;
  if (!link || !isWebLink(*link)) {
    return respondError(connection, 400, "That's not a link Quorvel can open.");
  }

  const auto now = context.now();
  // Compared as "last poll after now - window" so the distant-past start value
  // never enters a subtraction that could overflow.
  const bool panelOpen = locked([&] {
    INBOX.emplace(*link, now);
    return LAST_PANEL > now - PANEL_OPEN_WINDOW;
  });
  log("sent from Chrome: " + *link);
  respond(connection, 200, {{"ok", true}, {"panelOpen", panelOpen}});
}

void collectInbox(const Request&, const ConnectionPtr& connection, const ServiceContext& context) {
  const auto now = context.now();
  const std::optional<std::string> link = locked([&]() -> std::optional<std::string> {
    LAST_PANEL = now;
    std::optional<std::string> fresh;
    if (INBOX && INBOX->second > now - HANDOFF_LIFETIME) fresh = INBOX->first;
    INBOX.reset();
    return fresh;
  });
  respond(connection, 200, link ? nlohmann::json{{"url", *link}} : nlohmann::json::object());
}

}  // namespace tavro
