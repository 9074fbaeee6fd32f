#include "jobs/job.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "base/json_text.h"
#include "base/utf8.h"

namespace tavro {

std::mutex LOCK;
std::map<std::string, JobPtr> JOBS;
std::counting_semaphore<2> WORKERS{2};

Job::Job(std::string url_, std::filesystem::path outDir_)
    : id(newJobId()), url(std::move(url_)), outDir(std::move(outDir_)),
      created(std::chrono::system_clock::now()) {}

namespace {

// One decimal place, halves away from zero (12.35 -> 12.4, 99.95 -> 100).
double roundPercent(double percent) { return std::round(percent * 10.0) / 10.0; }

std::string withoutTrailingSeparator(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

nlohmann::json Job::json() const {
  // Filled key by key: an initializer list copies every value through a
  // temporary and cost about 18,000 instructions a job, under LOCK, for
  // each job of every "/jobs" answer.
  nlohmann::json out = nlohmann::json::object();
  out["id"] = id;
  out["url"] = url;
  out["status"] = status;
  out["stage"] = stage;
  out["percent"] = roundPercent(percent);
  out["files"] = files;
  out["outDir"] = withoutTrailingSeparator(outDir);
  out["mode"] = mode;
  if (start) out["start"] = *start;
  if (end) out["end"] = *end;
  if (title) out["title"] = *title;
  if (error) out["error"] = *error;
  if (note) out["note"] = *note;
  return out;
}

bool Job::appendJson(std::string& out) const {
  const double shownPercent = roundPercent(percent);
  if (!std::isfinite(shownPercent) || (start && !std::isfinite(*start)) || (end && !std::isfinite(*end)))
    return false;
  // The keys in the order json()'s object keeps them: sorted by their bytes.
  bool first = true;
  const auto key = [&](std::string_view name) {
    out += first ? "{\"" : ",\"";
    first = false;
    out += name;
    out += "\":";
  };
  const auto text = [&](std::string_view name, std::string_view value) {
    key(name);
    appendJsonString(out, value);
  };
  const auto number = [&](std::string_view name, double value) {
    key(name);
    appendJsonNumber(out, value);
  };
  if (end) number("end", *end);
  if (error) text("error", *error);
  key("files");
  out += '[';
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, files[i]);
  }
  out += ']';
  text("id", id);
  text("mode", mode);
  if (note) text("note", *note);
  text("outDir", withoutTrailingSeparator(outDir));
  number("percent", shownPercent);
  text("stage", stage);
  if (start) number("start", *start);
  text("status", status);
  if (title) text("title", *title);
  text("url", url);
  out += '}';
  return true;
}

std::string keptTitle(std::string_view title) {
  constexpr std::size_t MOST_CHARACTERS = 1000;
  // Titles come from tools and servers as any bytes; the cut reads valid UTF-8 only.
  return firstCharacters(toValidUtf8(title), MOST_CHARACTERS, std::numeric_limits<std::size_t>::max());
}

void set(Job& job, const JobUpdate& update) {
  // Cut before taking the lock that every poll of the job list waits for.
  const std::optional<std::string> title = update.title ? std::optional(keptTitle(*update.title)) : std::nullopt;
  locked([&] {
    if (update.status) job.status = *update.status;
    if (update.stage) job.stage = *update.stage;
    if (update.percent) job.percent = std::clamp(*update.percent, 0.0, 100.0);
    if (title && !title->empty()) job.title = *title;
  });
}

std::string newJobId() {
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> draw;
  static constexpr char hex[] = "0123456789abcdef";
  std::uint32_t bits = draw(engine);
  std::string id(8, '0');
  for (int i = 7; i >= 0; --i, bits >>= 4) id[static_cast<std::size_t>(i)] = hex[bits & 0xf];
  return id;
}

void registerJob(const JobPtr& job) {
  locked([&] {
    while (JOBS.contains(job->id)) job->id = newJobId();
    JOBS.emplace(job->id, job);
  });
}

}  // namespace tavro
