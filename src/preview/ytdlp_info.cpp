/*
 * Boils a metadata object down to a title, a few facts, a list of resolutions and at most one
 * picture and one sound address. reduceYtDlpInfo collects pointers to the format objects, filters
 * them with the small predicates and takes the front of each sorted list. Those pointers lead into
 * the caller's object, which has to stay unchanged until the result, which holds copies, is built.
 * Optional keys are looked up through field first, so a missing or mistyped value drops a fact or
 * a format instead of throwing.
 */
#include "preview/ytdlp_info.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job.h"

namespace tavro {
namespace {

using nlohmann::json;

// The heights the panel offers as a limit, lowest first.
constexpr std::array<long long, 9> LADDER = {144, 240, 360, 480, 720, 1080, 1440, 2160, 4320};
// Heights above this are too heavy for the panel's muxed preview.
constexpr long long MUXED_MAX_HEIGHT = 720;
// Picture-only previews stay small; their sound plays beside them.
constexpr long long PICTURE_ONLY_MAX_HEIGHT = 480;

// The pointer leads into `object` and lives no longer than it. A key that holds JSON null is still
// found, so callers check the type themselves.
const json* field(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The lower-cased text under `key`, empty when absent or not text.
std::string str(const json& f, const char* key) {
  const json* v = field(f, key);
  if (!v || !v->is_string()) return {};
  std::string s = v->get<std::string>();
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::optional<double> number(const json& f, const char* key) {
  const json* v = field(f, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// A whole number under `key`; yt-dlp writes integers, but 1080.0 means the same.
std::optional<long long> whole(const json& f, const char* key) {
  const json* v = field(f, key);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // The size limit keeps the cast within the range of long long; 1080.5 and infinity give no
    // number.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
  }
  return std::nullopt;
}

bool has(const json& f, const char* key) { return field(f, key) != nullptr; }

bool drm(const json& f) {
  const json* v = field(f, "has_drm");
  // yt-dlp also writes "maybe" here; only a definite true rules a format out.
  return v && v->is_boolean() && v->get<bool>();
}

// A missing codec is not the same as "none": str gives empty text for it, and the format then
// counts as video only if it has a whole-number height.
bool hasV(const json& f) {
  const std::string vcodec = str(f, "vcodec");
  return vcodec != "none" && str(f, "video_ext") != "none" && has(f, "url") &&
         (whole(f, "height") || !vcodec.empty());
}

// Without any codec facts a format counts as having sound; only an explicit "none" or a missing
// address rules it out.
bool hasA(const json& f) {
  return str(f, "acodec") != "none" && str(f, "audio_ext") != "none" && has(f, "url");
}

// The match is exact, so a format listed under a streaming protocol such as "m3u8_native" does not
// pass.
bool http(const json& f) {
  const std::string protocol = str(f, "protocol");
  return (protocol == "http" || protocol == "https") && !drm(f);
}

// Codec names carry a profile suffix, as in "avc1.64001f", hence the prefix test. A known codec
// decides alone; the extension counts only when the codec is absent or "none", as for sound-only
// formats.
bool plays(const json& f) {
  const std::string vcodec = str(f, "vcodec");
  for (const char* playable : {"avc", "h264", "vp9", "vp09"})
    if (vcodec.starts_with(playable)) return true;
  if (!vcodec.empty() && vcodec != "none") return false;
  const std::string ext = str(f, "ext");
  return ext == "mp4" || ext == "webm" || ext == "m4a" || ext == "mp3";
}

// The ladder rung nearest to `side`; on a tie the lower rung.
long long nearestRung(long long side) {
  long long best = LADDER.front();
  for (const long long rung : LADDER)
    if (std::llabs(rung - side) < std::llabs(best - side)) best = rung;
  return best;
}

// Groups the usable video formats by rung, highest first, with the best frame rate seen on each. A
// 608x1080 portrait format has side 608, which is 112 from 720 and 128 from 480, so it is listed
// as 720.
json resolutions(const std::vector<const json*>& formats) {
  std::map<long long, double, std::greater<>> fpsByRung;
  for (const json* f : formats) {
    if (!hasV(*f) || drm(*f)) continue;
    const long long width = whole(*f, "width").value_or(0);
    const auto height = whole(*f, "height");
    if (!height) continue;
    // A portrait video counts by its width, its short side.
    const long long side = width > 0 && *height > 0 ? std::min(width, *height) : *height;
    if (side <= 0) continue;
    // A new rung starts at 0, which is also what the list shows when no format on it names a frame
    // rate.
    double& fps = fpsByRung[nearestRung(side)];
    fps = std::max(fps, number(*f, "fps").value_or(0));
  }
  json list = json::array();
  for (const auto& [rung, fps] : fpsByRung)
    list.push_back({{"height", rung}, {"fps", static_cast<long long>(std::llround(fps))}});
  return list;
}

std::vector<const json*> pick(const std::vector<const json*>& formats,
                              const std::function<bool(const json&)>& keep) {
  std::vector<const json*> out;
  for (const json* f : formats)
    if (keep(*f)) out.push_back(f);
  return out;
}

// The stable sort leaves formats of equal height in the order yt-dlp listed them; one without a
// height sorts as 0, at the end.
void byHeightDescending(std::vector<const json*>& list) {
  std::stable_sort(list.begin(), list.end(), [](const json* a, const json* b) {
    return whole(*a, "height").value_or(0) > whole(*b, "height").value_or(0);
  });
}

void copyFps(json& result, const json& f) {
  // A frame rate given for the whole video wins over that of the chosen format.
  if (result.contains("fps")) return;
  // Copies the JSON value itself, so an integer 30 does not turn into 30.0.
  if (number(f, "fps")) result["fps"] = f.at("fps");
}

}  // namespace

json reduceYtDlpInfo(const json& info) {
  std::vector<const json*> formats;
  if (const json* list = field(info, "formats"); list && list->is_array())
    for (const json& f : *list)
      if (f.is_object()) formats.push_back(&f);
  // With no usable format list, the top-level object is tested as if it were the one format.
  if (formats.empty()) formats.push_back(&info);

  // These two flags look at formats of every protocol, DRM ones included, so hasVideo can be true
  // while the result has no "video" address.
  const bool hasVideo = std::any_of(formats.begin(), formats.end(), [](const json* f) { return hasV(*f); });
  const bool hasAudio = std::any_of(formats.begin(), formats.end(), [](const json* f) { return hasA(*f); });

  const json* title = field(info, "title");
  json result = {{"title", title && title->is_string() ? keptTitle(title->get<std::string>()) : "Untitled"},
                 {"kind", "stream"},
                 {"trim", true},
                 {"hasVideo", hasVideo},
                 {"hasAudio", hasAudio}};
  if (number(info, "duration")) result["duration"] = info.at("duration");
  if (number(info, "fps")) result["fps"] = info.at("fps");
  if (const json* thumb = field(info, "thumbnail"); thumb && thumb->is_string()) result["thumbnail"] = *thumb;
  result["resolutions"] = resolutions(formats);

  auto muxed = pick(formats, [](const json& f) {
    const auto height = whole(f, "height");
    // An unknown height is accepted here, while the picture-only choice below insists on a known
    // one.
    return http(f) && hasV(f) && hasA(f) && plays(f) && !(height && *height > MUXED_MAX_HEIGHT);
  });
  byHeightDescending(muxed);
  auto pictureOnly = pick(formats, [](const json& f) {
    const auto height = whole(f, "height");
    return http(f) && hasV(f) && !hasA(f) && plays(f) && height && *height >= 1 &&
           *height <= PICTURE_ONLY_MAX_HEIGHT;
  });
  byHeightDescending(pictureOnly);
  auto soundOnly = pick(formats, [](const json& f) { return http(f) && hasA(f) && !hasV(f) && plays(f); });
  // Any m4a goes before any other type, whatever the bit rate: m4a at 128 beats webm at 160.
  // Within a group the higher "abr" comes first.
  std::stable_sort(soundOnly.begin(), soundOnly.end(), [](const json* a, const json* b) {
    const bool aM4a = str(*a, "ext") == "m4a";
    const bool bM4a = str(*b, "ext") == "m4a";
    if (aM4a != bM4a) return aM4a;
    return number(*a, "abr").value_or(0) > number(*b, "abr").value_or(0);
  });

  // One file with both picture and sound is preferred; separate sound is added only beside a
  // silent picture or on its own. The at("url") calls cannot fail, since hasV and hasA both
  // require that key.
  if (!muxed.empty()) {
    result["video"] = muxed.front()->at("url");
    copyFps(result, *muxed.front());
  } else if (!pictureOnly.empty()) {
    result["video"] = pictureOnly.front()->at("url");
    copyFps(result, *pictureOnly.front());
    if (!soundOnly.empty()) result["audio"] = soundOnly.front()->at("url");
  } else if (!soundOnly.empty()) {
    result["audio"] = soundOnly.front()->at("url");
  }
  return result;
}

}  // namespace tavro
