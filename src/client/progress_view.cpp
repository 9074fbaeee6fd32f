#include "client/progress_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "client/display_text.h"
#include "client/job_text.h"

namespace tavro {
namespace {

// The widest the stage column grows; longer stages are cut.
constexpr std::size_t WIDEST_STAGE = 28;
// Stage and bar columns beside the name: "  " stage "  [" 20 "] " "100%".
constexpr std::size_t FIXED_COLUMNS = 2 + 2 + 22 + 1 + 4;
constexpr std::size_t NARROWEST_NAME = 12;

// The size of the terminal on standard output; 80 columns and 24 rows when it does not say.
struct winsize terminalSize() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  return size;
}

}  // namespace

void LiveView::show(const std::vector<nlohmann::json>& jobs) {
  // One column less than the width: a line that fills the last column makes
  // some terminals wrap, and the cursor would no longer be where it is counted.
  const std::size_t columns = std::max<std::size_t>(terminalSize().ws_col, 20) - 1;
  for (const auto& job : jobs) stageColumns_ = std::max(stageColumns_, columnsOf(jobStage(job)));
  const std::size_t stageColumns = std::min(stageColumns_, WIDEST_STAGE);
  const std::size_t nameColumns =
      columns > FIXED_COLUMNS + stageColumns + NARROWEST_NAME ? columns - FIXED_COLUMNS - stageColumns : NARROWEST_NAME;
  std::vector<std::string> lines;
  for (const auto& job : jobs) {
    std::string line = fitted(liveLine(job, nameColumns, stageColumns), columns);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
  }
  if (lines == drawn_) return;
  // Back to the first line drawn, then each line cleared and written again.
  if (!drawn_.empty()) out_ << "\x1b[" << drawn_.size() << "A";
  for (const auto& line : lines) out_ << "\r\x1b[2K" << line << "\n";
  out_.flush();
  drawn_ = std::move(lines);
}

void PlainView::show(const std::vector<nlohmann::json>& jobs) {
  for (const auto& job : jobs) {
    const std::string id = printable(job.value("id", ""));
    const std::string stage = jobStage(job);
    const auto known = stages_.find(id);
    if (known == stages_.end()) out_ << id << "  " << printable(job.value("url", "")) << "\n";
    if (known == stages_.end() || known->second != stage) out_ << id << "  " << stage << "\n";
    stages_[id] = stage;
  }
  out_.flush();
}

std::unique_ptr<ProgressView> viewForStandardOutput(std::size_t jobCount) {
  const char* term = std::getenv("TERM");
  const bool canMoveCursor = term != nullptr && std::string_view(term) != "dumb";
  // The cursor cannot go back to lines that have scrolled off the top.
  if (::isatty(STDOUT_FILENO) && canMoveCursor && jobCount < terminalSize().ws_row)
    return std::make_unique<LiveView>(std::cout);
  return std::make_unique<PlainView>(std::cout);
}

}  // namespace tavro
