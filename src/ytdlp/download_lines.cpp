/*
 * Sorts tagged output lines into title, final path and progress, and turns byte counts into one
 * percentage across a download's streams. handle takes the lock and calls progress under it, so
 * the counters need no lock of their own.
 */
#include "ytdlp/download_lines.h"

#include "base/number_text.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace tavro {
namespace {

// Runs of spaces yield no empty pieces, so positions stay fixed; the views point into `line`.
std::vector<std::string_view> piecesAtSpaces(std::string_view line) {
  std::vector<std::string_view> pieces;
  while (!line.empty()) {
    const auto space = line.find(' ');
    if (space != 0) pieces.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return pieces;
}

}  // namespace

void DownloadLines::handle(const std::string& line) {
  std::lock_guard guard(mutex_);
  if (line.starts_with("FT ")) {
    set(job_, {.stage = "Downloading", .title = line.substr(3)});
  } else if (line.starts_with("FF ")) {
    finalPath_ = line.substr(3);
  } else if (line.starts_with("FP ")) {
    progress(line);
  }
}

void DownloadLines::progress(const std::string& line) {
  const auto pieces = piecesAtSpaces(line);
  if (pieces.size() < 5) return;
  const double downloaded = readDecimal(pieces[2]).value_or(0);
  // The estimate stands in for an unreadable total; with neither, the fraction stays 0.
  const double total = readDecimal(pieces[3]).value_or(readDecimal(pieces[4]).value_or(0));
  // Each stream's byte count starts again from zero, so a count that falls well
  // below the last one means the next stream (the audio of a split download).
  if (previousBytes_ * 0.5 > downloaded + 1) ++streamIndex_;
  // Stored only after the comparison above: 1000 followed by 400 starts a new stream, 1000
  // followed by 600 does not.
  previousBytes_ = downloaded;
  const double fraction = total > 0 ? downloaded / total : 0;
  // The first stream fills 0 to 90 and later ones 90 to 100, so half done reads 45, then 95.
  double percent = streamIndex_ == 0 ? fraction * 90 : 90 + fraction * 10;
  if (std::isnan(percent)) percent = 0;
  set(job_, {.stage = streamIndex_ == 0 ? "Downloading video" : "Downloading audio",
             .percent = percent});
}

std::optional<std::string> DownloadLines::finalPath() const {
  std::lock_guard guard(mutex_);
  return finalPath_;
}

}  // namespace tavro
