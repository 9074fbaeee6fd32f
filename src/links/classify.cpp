/*
 * Sorts a link into a Source, cheapest evidence first: the host, then the file extension, and only
 * then a request through headKind. Whatever none of these settles goes to ytdlp. Drive links are
 * reduced to a file id, and Vimeo page links are rewritten for the player where an id is found;
 * other kinds carry the URL as parsed.
 */
#include "links/classify.h"

#include "base/config.h"
#include "base/pattern.h"
#include "jobs/acquire_error.h"
#include "links/http_client.h"
#include "links/services.h"
#include "links/url_text.h"

namespace tavro {

namespace {

std::string hostOf(const std::string& url) {
  const auto parsed = parseLink(url);
  return parsed ? parsed->host() : std::string();
}

Source classifyDrive(boost::urls::url_view url) {
  const std::string path = url.path();
  if (path.find("/folders/") != std::string::npos)
    throw AcquireError("That's a Google Drive folder. Open it and copy the link of each video instead.");
  static const Pattern fileId("/d/[A-Za-z0-9_-]{10,}");
  // The leading "/d/" is cut off the match: "/file/d/abcdefghij12/view" gives "abcdefghij12".
  if (auto found = fileId.find(path)) return {Source::Kind::drive, found->substr(3)};
  // An empty id names no file, so it counts as absent.
  if (auto id = firstQueryValue(url, "id"); id && !id->empty()) return {Source::Kind::drive, std::move(*id)};
  throw AcquireError("Quorvel couldn't find the file in that Google Drive link. Use Share > Copy link on the file.");
}

}  // namespace

bool hostIs(const std::string& url, const std::vector<std::string>& hosts) {
  // A link that cannot be parsed has an empty host, which equals no non-empty entry.
  const std::string host = lowerAscii(hostOf(url));
  for (const auto& entry : hosts) {
    if (host == entry) return true;
    // The character before the suffix must be a dot: for the entry "vimeo.com", "notvimeo.com" has
    // 't' at index 2 and is refused, while "player.vimeo.com" passes.
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

Source classify(const std::string& link) {
  const auto parsed = parseLink(link);
  // A link a browser would take gets its escaping before anything else looks at
  // it, so every strategy receives a URL its HTTP client accepts.
  const std::string url = parsed ? std::string(parsed->buffer()) : link;
  const std::string ext = parsed ? lowerAscii(extensionOf(lastPathSegment(*parsed))) : std::string();
  const ServiceTable& services = SERVICES;

  if (parsed && hostIs(url, services.DRIVE_HOSTS)) return classifyDrive(*parsed);
  if (hostIs(url, services.DROPBOX_HOSTS)) return {Source::Kind::dropbox, url};
  if (hostIs(url, services.WETRANSFER_HOSTS)) return {Source::Kind::wetransfer, url};
  if (hostIs(url, services.FRAMEIO_HOSTS))
    return {isMediaExt(ext) ? Source::Kind::direct : Source::Kind::frameio, url};
  if (hostIs(url, services.VIMEO_HOSTS)) return {Source::Kind::ytdlp, vimeoPlayerURL(url)};
  if (hostIs(url, services.YOUTUBE_HOSTS)) return {Source::Kind::ytdlp, url};
  if (isMediaExt(ext)) return {Source::Kind::direct, url};
  // An absent answer compares unequal to "file", so a link whose server cannot be reached falls
  // through to ytdlp.
  if (headKind(url) == "file") return {Source::Kind::direct, url};
  return {Source::Kind::ytdlp, url};
}

std::string vimeoPlayerURL(const std::string& link) {
  const auto parsed = parseLink(link);
  if (!parsed) return link;
  const boost::urls::url_view url = *parsed;
  if (std::string(url.encoded_host()).starts_with("player.")) return link;

  std::vector<std::string> pieces;
  // Doubled or trailing slashes give empty segments; without them idAt + 1 is the id's real
  // neighbour.
  for (const auto& segment : url.segments())
    if (!segment.empty()) pieces.push_back(segment);

  // Vimeo ids are runs of digits; "numeric" is Unicode's, as the page's own
  // links are matched that way.
  static const Pattern videoId("^\\p{N}{6,}$");
  static const Pattern hashPiece("^[0-9a-f]{6,}$");
  std::size_t idAt = pieces.size();
  // Walks backwards so the last numeric segment wins: in "/album/1234567/video/7654321" idAt
  // becomes 3.
  for (std::size_t i = pieces.size(); i-- > 0;) {
    if (videoId.matches(pieces[i])) {
      idAt = i;
      break;
    }
  }
  if (idAt == pieces.size()) return link;

  std::optional<std::string> hash = firstQueryValue(url, "h");
  if (hash && hash->empty()) hash.reset();
  // A non-empty "h" parameter takes precedence; otherwise the segment after the id may supply the
  // hash, so "/7654321/ab12cd34ef" gives "ab12cd34ef".
  if (!hash && idAt + 1 < pieces.size() && hashPiece.matches(pieces[idAt + 1])) hash = pieces[idAt + 1];

  try {
    boost::urls::url player = serviceURL(SERVICES.VIMEO_PLAYER_HOST, "/video/" + pieces[idAt]);
    if (hash) player.params().append({"h", *hash});
    return std::string(player.buffer());
  } catch (const std::exception&) {
    return link;
  }
}

}  // namespace tavro
