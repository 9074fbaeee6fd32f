/*
 * Cuts text into views in a single pass, without copying any characters.
 */
#include "ytdlp/text_lines.h"

namespace tavro {

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    const auto line = text.substr(0, feed);
    if (!line.empty()) lines.push_back(line);
    // A last line without a line feed was already taken whole.
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

}  // namespace tavro
