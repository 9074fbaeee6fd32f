#include "ytdlp/ytdlp_error.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "ytdlp/unicode_trim.h"

namespace tavro {
namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Pattern = std::unique_ptr<pcre2_code, CodeFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// yt-dlp writes extractor failures as "[extractor] item-id: text"; the tag and
// the id mean nothing to an editor.
const pcre2_code* extractorPrefix() {
  static const Pattern pattern = [] {
    static constexpr std::string_view source = R"(^\[[^\]]+\] [\w-]+: )";
    int error = 0;
    PCRE2_SIZE offset = 0;
    return Pattern(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                 PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
  }();
  return pattern.get();
}

bool startsWithExtractorPrefix(const std::string& message) {
  const pcre2_code* pattern = extractorPrefix();
  if (pattern == nullptr) return false;
  MatchData data(pcre2_match_data_create_from_pattern(pattern, nullptr));
  if (!data) return false;
  // A negative result is "no match" or a malformed UTF-8 subject; both leave the text whole.
  return pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(message.data()), message.size(), 0, 0,
                     data.get(), nullptr) >= 0;
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    const auto line = text.substr(0, feed);
    if (!line.empty()) lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::string baseMessage(std::string_view err) {
  static constexpr std::string_view errorTag = "ERROR:";
  const auto lines = nonEmptyLines(err);
  if (lines.empty()) return "The download failed.";
  const auto error = std::find_if(lines.rbegin(), lines.rend(), [](std::string_view line) {
    return line.starts_with(errorTag);
  });
  if (error == lines.rend()) return std::string(lines.back());
  return trimSpaces(error->substr(errorTag.size()));
}

std::string asciiLower(std::string text) {
  // The phrases looked for are ASCII, and no other character lower-cases to a
  // sequence that could complete them, so ASCII folding finds the same matches.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

constexpr std::string_view signInAdvice =
    " Quorvel can only get videos anyone can watch without signing in.";
constexpr std::string_view updateAdvice =
    " The site may have changed: press \"Update downloader\" in Quorvel and try again.";

}  // namespace

std::string ytdlpError(const std::string& err) {
  std::string message = baseMessage(err);
  if (startsWithExtractorPrefix(message)) message.erase(0, message.find(": ") + 2);

  const std::string lower = asciiLower(message);
  const auto has = [&](std::string_view part) { return message.find(part) != std::string::npos; };
  const auto lowerHas = [&](std::string_view part) { return lower.find(part) != std::string::npos; };

  if (has("Sign in to confirm") || lowerHas("private video") || lowerHas("members-only"))
    return message + std::string(signInAdvice);
  if (has("DRM protected"))
    return "This video is copy-protected (DRM), so it can't be downloaded. Ask the owner for the "
           "file or a download link.";
  if (has("Unsupported URL")) return "Quorvel doesn't know how to download from that site.";
  if (has("HTTP Error 403") || has("nsig") || has("challenge"))
    return message + std::string(updateAdvice);
  return message;
}

}  // namespace tavro
