#include "downloads/wetransfer.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/config.h"
#include "base/pattern.h"
#include "base/utf8.h"
#include "downloads/finish.h"
#include "downloads/stream_download.h"
#include "jobs/acquire_error.h"
#include "links/classify.h"
#include "links/http_client.h"
#include "links/services.h"
#include "links/url_text.h"

namespace tavro {

namespace {

// The parts of a transfer link: .../downloads/ID[/RECIPIENT]/HASH.
struct TransferLink {
  std::string id;
  std::optional<std::string> recipient;
  std::string hash;
};

std::optional<TransferLink> transferLink(const std::string& link) {
  const auto parsed = parseLink(link);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view url = *parsed;
  std::vector<std::string> pieces;
  for (const auto& segment : url.segments())
    if (!segment.empty()) pieces.push_back(segment);
  std::size_t at = 0;
  while (at < pieces.size() && pieces[at] != "downloads") ++at;
  // Counts the pieces after "downloads", or 0 when there is no such piece: ".../downloads/ID/HASH"
  // gives 2, the least that names a transfer.
  const std::size_t following = at < pieces.size() ? pieces.size() - at - 1 : 0;
  if (following < 2) return std::nullopt;
  // The pieces go into a JSON body, which holds only text: bytes that are no
  // UTF-8 cannot name a transfer.
  for (std::size_t i = at + 1; i < pieces.size(); ++i)
    if (!isValidUtf8(pieces[i])) return std::nullopt;
  TransferLink out{pieces[at + 1], std::nullopt, pieces.back()};
  // With three pieces the middle one is the recipient; with two, pieces[at + 2] is the hash
  // itself, so no recipient is set.
  if (following >= 3) out.recipient = pieces[at + 2];
  return out;
}

// The page's CSRF token, which the transfer API may ask for; none when the
// home page cannot be loaded or holds none.
std::optional<std::string> csrfToken() {
  std::string page;
  try {
    page = httpText(std::string(serviceURL(SERVICES.WETRANSFER_WEB_HOST, "/").buffer()));
  } catch (const AcquireError&) {
    return std::nullopt;
  }
  static const Pattern tokenTag(R"(name="csrf-token" content="[^"]+")");
  const auto found = tokenTag.find(page);
  if (!found) return std::nullopt;
  // Skips the 9 characters of content=" and so keeps the token with its closing quote, which the
  // erase then drops.
  std::string token = found->substr(found->rfind("content=\"") + 9);
  std::erase(token, '"');
  return token;
}

}  // namespace

void viaWeTransfer(const JobPtr& job, const std::string& url, HostConnections* hosts) {
  OutputFolder folder(job->outDir);
  viaWeTransfer(folder, job, url, hosts);
}

PlacedFile viaWeTransfer(OutputFolder& folder, const JobPtr& job, const std::string& url, HostConnections* hosts) {
  set(*job, {.title = "WeTransfer"});
  const auto parsed = parseLink(url);
  const bool fullLink = parsed && parsed->path().find("/downloads/") != std::string::npos;
  const bool resolve = hostIs(url, SERVICES.WETRANSFER_SHORT_HOSTS) || !fullLink;
  const auto transfer = transferLink(resolve ? resolveRedirects(url) : url);
  if (!transfer)
    throw AcquireError(
        "That WeTransfer link doesn't point to a transfer. Use the download link from the email or the \"Copy link\" "
        "button.");

  const auto token = csrfToken();
  nlohmann::json body = {{"intent", "entire_transfer"}, {"security_hash", transfer->hash}};
  if (transfer->recipient) body["recipient_id"] = *transfer->recipient;

  boost::urls::url api = serviceURL(SERVICES.WETRANSFER_WEB_HOST, "/api/v4/transfers");
  // A segment of its own, escaped, so an id can never reach another API path.
  api.segments().push_back(transfer->id);
  api.segments().push_back("download");
  HttpRequest request{.url = std::string(api.buffer()),
                      .method = "POST",
                      .timeout = std::chrono::seconds(30),
                      .headers = {{"Content-Type", "application/json"},
                                  {"X-Requested-With", "XMLHttpRequest"},
                                  {"User-Agent", BROWSER_UA}},
                      .body = body.dump()};
  if (token) request.headers.emplace_back("X-CSRF-Token", *token);
  const auto [answer, status] = httpData(request);

  if (status <= 399) {
    const auto json = nlohmann::json::parse(answer, nullptr, false);
    if (json.is_object() && json.contains("direct_link") && json["direct_link"].is_string()) {
      if (const auto directLink = parseLink(json["direct_link"].get<std::string>())) {
        return finishFiles(job, folder,
                           downloadInto(folder, job, std::string(directLink->buffer()),
                                        "WeTransfer sent a web page instead of the files.", {.hosts = hosts}));
      }
    }
  }
  if (status == 404 || status == 410) throw AcquireError("That WeTransfer has expired or been deleted.");
  throw AcquireError("WeTransfer didn't give Quorvel the download (" + std::to_string(status) +
                     "). It may have expired, or WeTransfer changed how downloads work.");
}

}  // namespace tavro
