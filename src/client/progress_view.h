// How `tavro get` shows its jobs while they run: live lines redrawn in place on
// a terminal, or one plain line per change of stage for a pipe or a file.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro {

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Shows the jobs as they are now, in the order they were started.
  virtual void show(const std::vector<nlohmann::json>& jobs) = 0;
};

// One line per job, redrawn in place; the terminal's width is asked on every redraw.
class LiveView : public ProgressView {
 public:
  explicit LiveView(std::ostream& out) : out_(out) {}
  void show(const std::vector<nlohmann::json>& jobs) override;

 private:
  std::ostream& out_;
  std::vector<std::string> drawn_;
  // The widest stage so far: the bars stay put as stages change.
  std::size_t stageColumns_ = 0;
};

// "ID  LINK" when a job first shows, then "ID  STAGE" whenever its stage changes.
class PlainView : public ProgressView {
 public:
  explicit PlainView(std::ostream& out) : out_(out) {}
  void show(const std::vector<nlohmann::json>& jobs) override;

 private:
  std::ostream& out_;
  std::map<std::string, std::string> stages_;
};

// Shows nothing (for --json).
class QuietView : public ProgressView {
 public:
  void show(const std::vector<nlohmann::json>&) override {}
};

// The view for standard output: live on a terminal that can move its cursor
// and has a row for each of `jobCount` jobs, plain otherwise.
std::unique_ptr<ProgressView> viewForStandardOutput(std::size_t jobCount);

}  // namespace tavro
