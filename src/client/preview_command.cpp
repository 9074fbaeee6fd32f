/*
 * Asks the helper to probe a link, prints the answer as aligned rows or as JSON, and then saves
 * the picture if a file was named. The text goes out before the picture is fetched, so a picture
 * that fails still leaves the preview on standard output. A refused probe returns EXIT_FAILED,
 * while a bad link or a failed picture leaves as a ClientError.
 */
#include "client/preview_command.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "base/config.h"
#include "client/client_error.h"
#include "client/data_address.h"
#include "client/display_text.h"
#include "client/link_argument.h"
#include "links/http_client.h"
#include "links/url_text.h"

namespace tavro {
namespace {

// A preview of a video site runs yt-dlp, which may take its time.
constexpr std::chrono::minutes PREVIEW_PATIENCE{10};

// Being noreturn, it lets thumbnailBytes end in a catch block without a return value.
[[noreturn]] void fail(const std::string& sentence) { throw ClientError(sentence, EXIT_FAILED); }

std::string yesNo(bool value) { return value ? "yes" : "no"; }

// "1080p60, 720p50, 480p25".
std::string heightsText(const nlohmann::json& resolutions) {
  std::string text;
  for (const auto& resolution : resolutions) {
    // The null default makes a missing height fail the number test like a wrongly typed one; such
    // entries are skipped. A missing or zero fps leaves just "720p".
    if (!resolution.is_object() || !resolution.value("height", nlohmann::json()).is_number()) continue;
    if (!text.empty()) text += ", ";
    text += numberText(resolution["height"].get<double>()) + "p";
    if (const auto fps = resolution.value("fps", nlohmann::json()); fps.is_number() && fps.get<double>() > 0)
      text += numberText(fps.get<double>());
  }
  return text.empty() ? "none offered" : text;
}

// The picture's bytes: decoded from the data address the helper made from a
// file, or fetched from the site's own address.
std::string thumbnailBytes(const std::string& address) {
  if (address.starts_with("data:")) {
    auto bytes = dataAddressBytes(address);
    if (!bytes) fail("The preview's picture is not one tavro can read.");
    return std::move(*bytes);
  }
  if (!parseWebLink(address)) fail("The preview's picture has no address tavro can fetch: " + address);
  try {
    auto [body, status] = httpData({.url = address, .headers = {{"User-Agent", BROWSER_UA}}});
    // Without this test the body of an error page would be saved as the picture.
    if (status < 200 || status > 299)
      fail("The picture at " + address + " could not be fetched (status " + std::to_string(status) + ").");
    return std::move(body);
  } catch (const ClientError&) {
    // The fail() inside the try throws a ClientError too; it passes unchanged here, or the handler
    // below would wrap its sentence in a second one.
    throw;
  } catch (const std::exception& error) {
    fail("The picture at " + address + " could not be fetched: " + error.what());
  }
}

void writeThumbnail(const nlohmann::json& preview, const std::filesystem::path& file) {
  const auto address = preview.value("thumbnail", nlohmann::json());
  if (!address.is_string() || address.get<std::string>().empty()) fail("This link's preview has no picture to save.");
  // The bytes are fetched before the file is opened, because opening truncates it: a failed fetch
  // leaves an existing file as it was.
  const std::string bytes = thumbnailBytes(address.get<std::string>());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a full disk may show only now; hence the stream is
  // tested again afterwards.
  if (out) out.close();
  if (!out) fail("Can't write the picture to " + file.string() + ": " + std::strerror(errno) + ".");
}

}  // namespace

std::string previewText(const nlohmann::json& preview) {
  std::vector<std::pair<std::string, std::string>> rows;
  // A key that is missing or null gives no row. The rows keep the order of the add calls below.
  const auto add = [&](const char* key, const std::string& label, auto&& format) {
    const auto found = preview.find(key);
    if (found != preview.end() && !found->is_null()) rows.emplace_back(label, format(*found));
  };
  const auto asText = [](const nlohmann::json& value) {
    return printable(value.is_string() ? value.get<std::string>() : value.dump());
  };
  // Wraps a formatter of doubles into one that takes JSON; a value that is no number is shown as
  // its raw JSON.
  const auto asNumber = [](auto&& format) {
    return [format](const nlohmann::json& value) {
      return value.is_number() ? format(value.get<double>()) : value.dump();
    };
  };
  const auto asFlag = [](const nlohmann::json& value) {
    return value.is_boolean() ? yesNo(value.get<bool>()) : value.dump();
  };
  add("title", "Title", asText);
  add("kind", "Kind", asText);
  add("duration", "Duration", asNumber(durationText));
  add("fps", "Frame rate", asNumber([](double fps) { return numberText(fps) + " fps"; }));
  add("resolutions", "Heights", heightsText);
  add("hasVideo", "Picture", asFlag);
  add("hasAudio", "Sound", asFlag);
  add("codec", "Codec", asText);
  std::string text;
  // Values start at column 12: "Title" gets 7 spaces. A label longer than 12 characters would wrap
  // the unsigned subtraction.
  for (const auto& [label, value] : rows) text += label + std::string(12 - label.size(), ' ') + value + "\n";
  return text;
}

int runPreview(HelperApi& api, const std::string& link, const std::filesystem::path& thumbnail, bool asJson) {
  requireWebLink(link);
  const HelperAnswer answer = api.post("/probe", {{"url", link}}, PREVIEW_PATIENCE);
  // Printed before the status is judged, so a script also gets the body of a failed request.
  if (asJson) std::cout << answer.body.dump(2) << std::endl;
  if (answer.status != 200 || !answer.body.is_object()) {
    if (!asJson) std::cerr << printable(answer.error().empty() ? answer.body.dump() : answer.error()) << std::endl;
    return EXIT_FAILED;
  }
  if (!asJson) std::cout << previewText(answer.body) << std::flush;
  if (!thumbnail.empty()) writeThumbnail(answer.body, thumbnail);
  return EXIT_DONE;
}

}  // namespace tavro
