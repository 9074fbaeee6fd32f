/*
 * Turns a job's JSON into text for the terminal. The small readers at the top take one field each
 * and give an empty string or 0 when it is missing or of another type, so the functions below can
 * build their lines from a job that is only partly filled in. Widths are measured with columnsOf
 * throughout, not by string size, so that padding lines up on the screen.
 */
#include "client/job_text.h"

#include <algorithm>
#include <cmath>

#include "client/display_text.h"

namespace tavro {
namespace {

constexpr std::size_t BAR_COLUMNS = 20;

std::string text(const nlohmann::json& job, const char* key) {
  const auto found = job.find(key);
  return found != job.end() && found->is_string() ? printable(found->get<std::string>()) : std::string();
}

double percentOf(const nlohmann::json& job) {
  const auto found = job.find("percent");
  return found != job.end() && found->is_number() ? std::clamp(found->get<double>(), 0.0, 100.0) : 0.0;
}

// At 42% the sum is 8.4, so 8 '#' and 12 '-'; at 99.9% it is 19.98, so 19. The percent must lie
// within 0 to 100, as percentOf leaves it: above that, the unsigned subtraction would wrap.
std::string bar(double percent) {
  // Full only at 100%: a nearly finished job never looks finished.
  const auto filled = static_cast<std::size_t>(std::floor(percent * BAR_COLUMNS / 100));
  return "[" + std::string(filled, '#') + std::string(BAR_COLUMNS - filled, '-') + "]";
}

// A value already as wide as the column comes back uncut; the test also keeps the unsigned
// subtraction from wrapping.
std::string rightAligned(const std::string& value, std::size_t columns) {
  const std::size_t used = columnsOf(value);
  return used >= columns ? value : std::string(columns - used, ' ') + value;
}

// The word for a status in the outcome lines.
std::string outcomeWord(const std::string& status) {
  if (status == "error") return "failed";
  return status;
}

}  // namespace

bool isFinished(const nlohmann::json& job) {
  const std::string status = job.value("status", "");
  return status == "done" || status == "error" || status == "cancelled";
}

std::string jobName(const nlohmann::json& job) {
  std::string title = text(job, "title");
  return title.empty() ? text(job, "url") : title;
}

std::string jobStage(const nlohmann::json& job) { return text(job, "stage"); }

std::string liveLine(const nlohmann::json& job, std::size_t nameColumns, std::size_t stageColumns) {
  // Floored below like the bar, so 99.7 is written as 99 while the bar still has a gap. Four
  // columns hold "100%".
  const double percent = percentOf(job);
  return fitted(jobName(job), nameColumns) + "  " + fitted(jobStage(job), stageColumns) + "  " + bar(percent) +
         " " + rightAligned(percentText(std::floor(percent)), 4);
}

std::vector<std::string> outcomeLines(const nlohmann::json& job) {
  const std::string status = job.value("status", "");
  std::vector<std::string> lines{text(job, "id") + "  " + outcomeWord(status) + ": " + jobName(job)};
  // Files are listed for a finished job only, but a note is added whatever the status.
  if (status == "done") {
    for (const auto& file : job.value("files", nlohmann::json::array()))
      if (file.is_string()) lines.push_back("  " + printable(file.get<std::string>()));
  }
  if (status == "error") lines.push_back("  " + text(job, "error"));
  if (const std::string note = text(job, "note"); !note.empty()) lines.push_back("  " + note);
  return lines;
}

std::string jobTable(const nlohmann::json& jobs) {
  std::vector<std::vector<std::string>> rows{{"ID", "STATUS", "STAGE", "PERCENT", "TITLE"}};
  for (const auto& job : jobs)
    rows.push_back({text(job, "id"), text(job, "status"), jobStage(job), percentText(percentOf(job)), jobName(job)});
  // Four widths for five columns: the title comes last and stays unpadded, so a long one widens
  // nothing. The heading row is measured too, which keeps each column at least as wide as its
  // heading.
  std::vector<std::size_t> widths(4, 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = std::max(widths[i], columnsOf(row[i]));
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < widths.size(); ++i)
      line += (i == 3 ? rightAligned(row[i], widths[i]) : fitted(row[i], widths[i])) + "  ";
    table += line + row[4] + "\n";
  }
  return table;
}

}  // namespace tavro
