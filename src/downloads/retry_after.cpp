#include "downloads/retry_after.h"

#include <curl/curl.h>

#include <algorithm>

namespace tavro {

std::optional<std::chrono::milliseconds> askedPause(const std::string& value,
                                                    std::chrono::system_clock::time_point now) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::string text = value.substr(first, value.find_last_not_of(" \t") + 1 - first);
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Any number of digits: more than the longest pause's worth is that pause.
    const auto longest = std::chrono::duration_cast<std::chrono::seconds>(LONGEST_ASKED_PAUSE).count();
    const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (digits.size() > 6) return LONGEST_ASKED_PAUSE;
    return std::chrono::seconds(std::min<long long>(digits.empty() ? 0 : std::stoll(digits), longest));
  }
  // curl_getdate reads the three date forms HTTP allows; -1 for anything else.
  const time_t date = curl_getdate(text.c_str(), nullptr);
  if (date == -1) return std::nullopt;
  const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::from_time_t(date) - now);
  return std::clamp(pause, std::chrono::milliseconds(0), LONGEST_ASKED_PAUSE);
}

}  // namespace tavro
