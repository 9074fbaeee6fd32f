// Turning what the server and ffprobe say about a file into the "file" preview.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

// The refusal for a link that answers with a web page (or 401/403): Google's
// hosts get advice about Drive sharing, every other host a general sentence.
std::string webPageMessage(const std::string& url);

// Where in the file the thumbnail is taken: a tenth of the way in, at most one
// second, written "%.2f"; "0.00" when the duration is unknown.
std::string seekPosition(double duration);

// What ffprobe reported, when its output was a JSON object.
struct StreamFacts {
  bool picture = false;
  double duration = 0;  // seconds; 0 when unknown
};

// Adds "hasVideo", "hasAudio", "duration", "fps", "codec" and "audio" to
// `result` from ffprobe's output `out`, and drops "video" unless the panel can
// play the picture. Leaves `result` alone and returns nothing when `out` is not
// a JSON object or has no "streams" (ffprobe could not read the file). `url` is
// the file's address.
std::optional<StreamFacts> addStreamFacts(nlohmann::json& result, const std::string& out,
                                          const std::string& url);

}  // namespace tavro
