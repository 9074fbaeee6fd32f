// What `tavro get` asks the helper for, checked before any job starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro {

// The arguments of `tavro get` as typed; empty texts were not given.
struct GetArguments {
  std::vector<std::string> links;
  std::string to;
  std::string in;
  std::string out;
  std::string maxHeight;
  bool pictureOnly = false;
  bool soundOnly = false;
  bool dropWhole = false;
};

// The "/tavro" request body for each link, in order; a relative --to (or none)
// is taken from `workingFolder`. Throws ClientError (EXIT_UNUSABLE) with a
// sentence naming the first link or value it cannot take.
std::vector<nlohmann::json> jobBodies(const GetArguments& arguments, const std::filesystem::path& workingFolder);

// A point in the media: seconds ("90", "12.5") or a clock ("1:30", "1:02:03.5").
// Nothing for anything else, negative values included.
std::optional<double> readTimePoint(std::string_view text);

}  // namespace tavro
