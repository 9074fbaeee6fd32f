/*
 * Feeds output lines one at a time to DownloadLines and checks what each does to the job. A table
 * drives the progress lines, with a fresh job and parser per scenario but the same pair for all
 * its steps, because a line is judged against the ones before it. A second test covers the title
 * and path lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/job.h"
#include "ytdlp/download_lines.h"

namespace tavro {
namespace {

struct Step {
  std::string line;
  std::string stage;  // the job's stage and percent after the line
  double percent;
};

struct Scenario {
  const char* what;
  std::vector<Step> steps;
};

TEST(DownloadLines, ProgressLinesSetStageAndPercent) {
  // The pieces after FP are status, bytes done, total and estimate. The first stream fills 0 to 90
  // and later ones 90 to 100: 50 of 100 gives 50 * 0.9 = 45, while 48 of 200 is 24 percent of a
  // second stream, so 90 + 2.4 = 92.4. Clamping follows the scaling: 300 of 100 gives 270 and then
  // 100, not 90.
  const Scenario scenarios[] = {
      {"first stream fills up to 90",
       {{"FP downloading 50 100 NA", "Downloading video", 45},
        {"FP finished 100 100 NA", "Downloading video", 90}}},
      {"estimate stands in for an unknown total", {{"FP downloading 50 NA 200", "Downloading video", 22.5}}},
      {"neither total nor estimate: percent 0, stage still set",
       {{"FP downloading 50 NA NA", "Downloading video", 0}}},
      {"a fall from 100 to 48 starts the next stream",
       {{"FP downloading 100 100 NA", "Downloading video", 90},
        {"FP downloading 48 200 NA", "Downloading audio", 92.4}}},
      {"a fall from 100 to 49 is the same stream",
       {{"FP downloading 100 100 NA", "Downloading video", 90},
        {"FP downloading 49 100 NA", "Downloading video", 44.1}}},
      {"a third stream starts again from 90",
       {{"FP downloading 100 100 NA", "Downloading video", 90},
        {"FP downloading 10 100 NA", "Downloading audio", 91},
        {"FP finished 100 100 NA", "Downloading audio", 100},
        {"FP downloading 0 50 NA", "Downloading audio", 90}}},
      {"runs of spaces are one separator; the status is not read",
       {{"FP   whatever  50   100 NA", "Downloading video", 45}}},
      {"a byte count that is no number counts as 0", {{"FP downloading NA 100 NA", "Downloading video", 0}}},
      {"a piece is a number only as a whole", {{"FP downloading 50x 100 NA", "Downloading video", 0}}},
      {"more bytes than the total: clamped to 100", {{"FP downloading 300 100 NA", "Downloading video", 100}}},
      {"too few fields, other tags and untagged lines change nothing",
       {{"FP downloading 50 100", "Waiting", 0},
        {"FPdownloading 50 100 NA x", "Waiting", 0},
        {"[download]  50.0% of 10MiB", "Waiting", 0}}},
  };
  for (const auto& scenario : scenarios) {
    Job job("u", "/o");
    DownloadLines lines(job);
    for (const auto& step : scenario.steps) {
      lines.handle(step.line);
      EXPECT_EQ(job.stage, step.stage) << scenario.what << ": " << step.line;
      // The percents come out of floating-point arithmetic, hence the tolerance.
      EXPECT_NEAR(job.percent, step.percent, 1e-9) << scenario.what << ": " << step.line;
    }
  }
}

TEST(DownloadLines, TitleAndFinalPath) {
  Job job("u", "/o");
  DownloadLines lines(job);
  EXPECT_FALSE(lines.finalPath());

  // The title is kept as it stands, double and trailing spaces included, unlike the pieces of an
  // FP line.
  lines.handle("FT My  Clip: take 2 ");
  EXPECT_EQ(job.stage, "Downloading");
  EXPECT_EQ(job.title, "My  Clip: take 2 ");

  // Set by hand so that the reset done by the next line shows.
  job.stage = "Downloading video";
  lines.handle("FT ");
  EXPECT_EQ(job.stage, "Downloading");
  EXPECT_EQ(job.title, "My  Clip: take 2 ") << "an empty title keeps the old one";

  lines.handle("FF /out/first.webm");
  lines.handle("FF /out/My Clip.mp4");
  EXPECT_EQ(lines.finalPath(), "/out/My Clip.mp4") << "the later path wins";
}

}  // namespace
}  // namespace tavro
