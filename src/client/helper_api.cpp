/*
 * Each request passes through send, which builds the headers, runs one curl transfer and parses
 * the JSON. ping goes without the token and checks who answers, while get and post carry the
 * token, which is read on first need and then kept. Transport failures, answers that are not JSON
 * and a refused token throw ClientError; other statuses go back to the caller to judge.
 */
#include "client/helper_api.h"

#include <utility>

#include "client/client_error.h"
#include "client/token_file.h"
#include "links/curl_handles.h"

namespace tavro {
namespace {

// curl may deliver one answer in several pieces, hence the append. Returning any count other than
// the one received would make curl abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

std::string HelperAnswer::error() const {
  if (!body.is_object()) return {};
  const auto found = body.find("error");
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

HelperApi::HelperApi(std::uint16_t port, std::filesystem::path tokenFile)
    : port_(port), tokenFile_(std::move(tokenFile)) {}

std::string HelperApi::address() const { return "127.0.0.1:" + std::to_string(port_); }

nlohmann::json HelperApi::ping() {
  HelperAnswer answer = send("GET", "/ping", "", false, std::chrono::seconds(30));
  // value() throws on JSON that is not an object, so the is_object() test has to come before it.
  if (answer.status != 200 || !answer.body.is_object() || answer.body.value("app", "") != "tavro-helper")
    throw ClientError("Something other than the helper answers on " + address() + ".", EXIT_UNUSABLE);
  return std::move(answer.body);
}

HelperAnswer HelperApi::get(const std::string& target) {
  return send("GET", target, "", true, std::chrono::seconds(30));
}

HelperAnswer HelperApi::post(const std::string& target, const nlohmann::json& body,
                             std::chrono::milliseconds patience) {
  // A null body is sent as an empty one, without a Content-Type; dump() would turn it into the
  // text "null".
  return send("POST", target, body.is_null() ? std::string() : body.dump(), true, patience);
}

// Only a successful read is kept, so after a failure the next call tries the file again. Once
// kept, the token is not read again by this object.
const std::string& HelperApi::token() {
  if (!token_) {
    try {
      token_ = readToken(tokenFile_);
    } catch (const ClientError&) {
      // A helper that is not running explains a missing token best.
      ping();
      // Reached only when ping() succeeded: the helper is running, so the token's own error is
      // thrown again. ping() sends no token and therefore cannot lead back here.
      throw;
    }
  }
  return *token_;
}

HelperAnswer HelperApi::send(const std::string& method, const std::string& target, const std::string& body,
                             bool withToken, std::chrono::milliseconds patience) {
  HeaderList headers{{"Host", address()}};
  if (withToken) headers.emplace_back("x-tavro-token", token());
  if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
  CurlList lines = headerLines(headers);
  // "Expect:" with no value stops curl from waiting for "100 Continue" before
  // it sends a larger body.
  if (curl_slist* grown = curl_slist_append(lines.get(), "Expect:")) {
    (void)lines.release();
    // The append normally returns the head `lines` already owns. Without the release above, reset
    // would free the list it is being given. When the append fails, the old list stays owned and
    // in use.
    lines.reset(grown);
  }
  CurlEasy handle = newEasy("http://" + address() + target);
  CURL* h = handle.get();
  std::string received;
  // curl keeps pointers to the header list, `received` and the body without copying them, so all
  // three must live until curl_easy_perform returns.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
  // A proxy named in the environment is for the web, never for this computer's own helper.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(patience.count()));
  if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Set even for an empty body: with no POSTFIELDS curl would look for the data through its read
    // callback, standard input by default.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  }
  const CURLcode result = curl_easy_perform(h);
  if (result == CURLE_COULDNT_CONNECT)
    throw ClientError("Nothing answers on " + address() + ": start the helper with scripts/run.", EXIT_UNUSABLE);
  if (result != CURLE_OK)
    throw ClientError("The helper on " + address() + " gave no answer: " + curlDescription(result) + ".",
                      EXIT_UNUSABLE);
  HelperAnswer answer;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<int>(status);
  // With exceptions turned off, broken or empty text gives a discarded value, tested next.
  answer.body = nlohmann::json::parse(received, nullptr, false);
  if (answer.body.is_discarded())
    throw ClientError("Something other than the helper answers on " + address() + ".", EXIT_UNUSABLE);
  // The helper checks the token before it looks at the request: a 403 here
  // says the token is not the one it was started with.
  if (withToken && answer.status == 403)
    throw ClientError("The helper on " + address() + " refused the token at " + tokenFile_.string() +
                          ": it was started with another one (as another user, with another HOME, or "
                          "before the file changed). Restart it with scripts/run.",
                      EXIT_UNUSABLE);
  return answer;
}

}  // namespace tavro
