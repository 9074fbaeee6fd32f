#include "ytdlp/ytdlp_error.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "base/pattern.h"
#include "base/unicode_trim.h"
#include "ytdlp/text_lines.h"

namespace tavro {
namespace {

// yt-dlp writes extractor failures as "[extractor] item-id: text"; the tag and
// the id mean nothing to an editor.
bool startsWithExtractorPrefix(const std::string& message) {
  // Word characters as Unicode means them: letters, marks, digits and connector
  // punctuation. PCRE2's \w leaves out marks and connectors other than "_".
  static const Pattern prefix(R"(^\[[^\]]+\] [\p{L}\p{M}\p{Nd}\p{Pc}-]+: )");
  // A subject that is not UTF-8 never matches and leaves the text whole.
  return prefix.matches(message);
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
