/*
 * Turns the typed arguments into request bodies and stops at the first value it cannot take.
 * jobBodies checks the links, gathers folder, mode, cut and height in one options object, then
 * copies that object for each link and adds the "url". Bad values leave through refuse, which
 * throws, so returned bodies have passed every check here.
 */
#include "client/get_request.h"

#include <algorithm>

#include "base/number_text.h"
#include "client/client_error.h"
#include "client/link_argument.h"

namespace tavro {
namespace {

// The helper takes an out point only this far past the in point (or past 0).
constexpr double SHORTEST_RANGE = 0.04;
// The refusal sentence below and the help of --max-height spell these bounds out as text, so a
// change here must be made there too.
constexpr long LOWEST_HEIGHT = 100;
constexpr long HIGHEST_HEIGHT = 8640;

[[noreturn]] void refuse(const std::string& sentence) { throw ClientError(sentence, EXIT_UNUSABLE); }

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with at most one "." (and a digit on one side of it).
std::optional<double> plainDecimal(std::string_view text) {
  // This keeps out signs, exponents and words such as "inf" before the number is read.
  if (text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  if (std::count(text.begin(), text.end(), '.') > 1) return std::nullopt;
  return readDecimal(text);
}

std::optional<double> timeOption(const std::string& name, const std::string& text) {
  if (text.empty()) return std::nullopt;
  const auto seconds = readTimePoint(text);
  if (!seconds)
    refuse(name + " takes a time in seconds, such as 90, 12.5 or 1:30, not \"" + text + "\".");
  return seconds;
}

std::filesystem::path outputFolder(const std::string& to, const std::filesystem::path& workingFolder) {
  // Joining with an absolute `to` replaces the working folder, so "/footage" is taken as given and
  // "clips" lands below it.
  std::filesystem::path folder = to.empty() ? workingFolder : workingFolder / to;
  folder = folder.lexically_normal();
  // "/footage/" and "/footage" are one folder; the helper shows it without the separator.
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

// Works from the left, multiplying the running total by 60 at each colon. "1:02:03.5" goes 1 * 60
// = 60, then (60 + 2) * 60 = 3720, then 3723.5.
std::optional<double> readTimePoint(std::string_view text) {
  double seconds = 0;
  std::size_t fields = 0;
  while (true) {
    const std::size_t colon = text.find(':');
    const std::string_view field = text.substr(0, colon);
    ++fields;
    if (colon == std::string_view::npos) {
      const auto last = plainDecimal(field);
      // Past a colon the seconds are those of a minute.
      if (!last || (fields > 1 && *last >= 60)) return std::nullopt;
      return seconds + *last;
    }
    // Fields before a colon are whole numbers, and nine digits at most keep std::stol within
    // range. A third colon is refused.
    if (!allDigits(field) || field.size() > 9 || fields > 2) return std::nullopt;
    const long value = std::stol(std::string(field));
    // The first field may pass 59, so "90:00" is 5400 seconds, but "1:75:00" is refused.
    if (fields > 1 && value >= 60) return std::nullopt;
    seconds = (seconds + static_cast<double>(value)) * 60;
    text.remove_prefix(colon + 1);
  }
}

std::vector<nlohmann::json> jobBodies(const GetArguments& arguments, const std::filesystem::path& workingFolder) {
  for (const std::string& link : arguments.links) requireWebLink(link);
  nlohmann::json options = nlohmann::json::object();
  options["outDir"] = outputFolder(arguments.to, workingFolder).string();
  if (arguments.pictureOnly) options["mode"] = "video";
  if (arguments.soundOnly) options["mode"] = "audio";

  const auto start = timeOption("--in", arguments.in);
  const auto end = timeOption("--out", arguments.out);
  // Without --in the start counts as 0, so --out 0.04 is refused and 0.05 accepted.
  if (end && *end <= start.value_or(0) + SHORTEST_RANGE)
    refuse(start ? "--out must come after --in (by more than 0.04 seconds)."
                 : "--out must be more than 0.04 seconds into the media.");
  // The helper ignores an in point of 0.001 s or less: it is the start anyway.
  if (start && *start > 0.001) options["start"] = *start;
  if (end) options["end"] = *end;
  if (arguments.dropWhole && !start && !end) refuse("--drop-whole goes with --in or --out.");
  if (arguments.dropWhole) options["dropWhole"] = true;

  if (!arguments.maxHeight.empty()) {
    const std::string& text = arguments.maxHeight;
    // The digit and length tests come first because std::stol throws on text that is no number or
    // too large.
    const bool inRange = allDigits(text) && text.size() <= 5 && std::stol(text) >= LOWEST_HEIGHT &&
                         std::stol(text) <= HIGHEST_HEIGHT;
    if (!inRange)
      refuse("--max-height takes a picture height from 100 to 8640 pixels, not \"" + text + "\".");
    options["maxHeight"] = std::stol(text);
  }

  std::vector<nlohmann::json> bodies;
  for (const std::string& link : arguments.links) {
    nlohmann::json body = options;
    body["url"] = link;
    bodies.push_back(std::move(body));
  }
  return bodies;
}

}  // namespace tavro
