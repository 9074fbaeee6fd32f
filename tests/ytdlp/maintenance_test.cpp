/*
 * Tests reading yt-dlp's version and updating it, by hand and automatically, against a fake tool
 * made of shell lines. The fake and the tests talk through files in the tools folder: "version" is
 * what it prints, "runs" counts its updates and "behaviour" replaces what it does. The marker
 * file's modification time tells when the last update succeeded, so the tests age it to make an
 * update due or not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <regex>
#include <string>

#include "support/wait_for.h"
#include "ytdlp/maintenance.h"
#include "ytdlp_fixture.h"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using Outcome = std::pair<bool, std::string>;

// A fake whose "--version" prints the file "version" and whose "-U" counts its
// runs in "runs" and then acts out `update`.
std::string versionAndUpdate(const std::string& update) {
  // `update` is pasted unquoted into the "-U" branch, so it can print, write files or exit by
  // itself. The run is recorded before it starts, which lets a test see that an update is under
  // way while `update` is still busy.
  return "case \"$1\" in\n"
         "  --version) cat \"$here/version\" ;;\n"
         "  -U) echo run >> \"$here/runs\"\n" + update + "\n ;;\n"
         "esac\n";
}

class Maintenance : public YtdlpFixture {
 protected:
  std::filesystem::path marker() const { return support() / "ytdlp-updated"; }
  std::string version() const { return locked([] { return YTDLP_VERSION; }); }
  int updateRuns() const {
    // One line per run; before the first run the file is missing, reads as empty and counts as 0.
    const std::string runs = readFile(tools() / "runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
  void markerAged(std::chrono::seconds age) const {
    // Written first, because writing sets the modification time to now. The date in the text stays
    // the same whatever the age, so only the modification time can decide whether an update is
    // due.
    writeFile(marker(), "2024-05-01 12:34:56 +0000");
    std::filesystem::last_write_time(marker(), std::filesystem::file_time_type::clock::now() - age);
  }
  // What autoUpdate logged, without the time stamps.
  std::string autoUpdateLog() const {
    ::testing::internal::CaptureStdout();
    autoUpdate();
    // With multiline, ^ matches at the start of each line, so every line loses its bracketed
    // stamp.
    return std::regex_replace(::testing::internal::GetCapturedStdout(), std::regex(R"(^\[[^\]]*\] )",
                                                                                  std::regex::multiline),
                              "");
  }
};

TEST_F(Maintenance, VersionIsTheTrimmedOutputWhateverTheExitCode) {
  refreshVersion();
  EXPECT_EQ(version(), "missing") << "no tool: unchanged";

  fakeYtDlp(versionAndUpdate(""));
  struct Case {
    std::string printed;
    std::string version;
  };
  for (const auto& c : {Case{"2025.01.15\n", "2025.01.15"}, Case{" \t2025.01.15\r\n\n", "2025.01.15"},
                        Case{"", ""}}) {
    writeFile(tools() / "version", c.printed);
    refreshVersion();
    EXPECT_EQ(version(), c.version) << c.printed;
  }
  // Replaces the script of the fake already installed. Exit code 2 must not keep the printed
  // version from being taken.
  writeFile(tools() / "behaviour", "echo 2025.03.03\nexit 2\n");
  refreshVersion();
  EXPECT_EQ(version(), "2025.03.03");
}

TEST_F(Maintenance, ToolThatCannotStartKeepsTheVersion) {
  // The file exists and is executable, but its interpreter does not exist, so starting it fails.
  // That is reported differently from a missing tool.
  writeFile(tools() / "yt-dlp", "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(tools() / "yt-dlp", std::filesystem::perms::owner_all);
  locked([] { YTDLP_VERSION = "2024.01.01"; });
  refreshVersion();
  EXPECT_EQ(version(), "2024.01.01");
  EXPECT_EQ(updateYtDlp(), (Outcome{false, "couldn't run yt-dlp"}));
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(Maintenance, SuccessfulUpdateWritesTheMarkerAndRereadsTheVersion) {
  // The outcome is the last line with text: the two empty lines at the end are passed over. The
  // fake changes its version only during the update, so seeing 2025.02.01 afterwards proves a
  // second reading.
  fakeYtDlp(versionAndUpdate("echo 'Updating to stable@2025.02.01'\n"
                             "echo 'Updated yt-dlp to stable@2025.02.01'\necho\necho\n"
                             "echo 2025.02.01 > \"$here/version\""));
  writeFile(tools() / "version", "2025.01.01\n");
  // An old marker, so that the check of its modification time below shows a renewal.
  markerAged(10 * 24h);

  EXPECT_EQ(updateYtDlp(), (Outcome{true, "Updated yt-dlp to stable@2025.02.01"}));
  EXPECT_EQ(version(), "2025.02.01");
  const std::string text = readFile(marker());
  std::tm written{};
  ASSERT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000)"))) << text;
  // timegm takes the parsed fields as UTC; a local time in the marker would be off by the zone's
  // offset, far more than 60 seconds.
  strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &written);
  EXPECT_LT(std::abs(std::difftime(timegm(&written), std::time(nullptr))), 60) << "UTC, not local time";
  EXPECT_LT(std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(marker()), 60s);
}

TEST_F(Maintenance, OutcomeIsTheLastLineOfOutputThenErrors) {
  struct Case {
    const char* what;
    std::string update;
    Outcome outcome;
  };
  // In the second case the fake writes to standard error first, yet that line wins, because the
  // error text is put after all of standard output before the last line is picked.
  const Case cases[] = {
      {"failure", "echo 'Checking'\necho 'ERROR: Unable to write to the file' >&2\nexit 1",
       {false, "ERROR: Unable to write to the file"}},
      {"error text comes after standard output", "echo 'ERROR: late' >&2\necho 'early'", {true, "ERROR: late"}},
      {"silent success", "true", {true, ""}},
  };
  fakeYtDlp("");
  for (const auto& c : cases) {
    writeFile(tools() / "behaviour", versionAndUpdate(c.update));
    writeFile(tools() / "version", "2025.04.04\n");
    // Removed each time, so that its presence afterwards speaks for this run alone.
    std::filesystem::remove(marker());
    EXPECT_EQ(updateYtDlp(), c.outcome) << c.what;
    EXPECT_EQ(std::filesystem::exists(marker()), c.outcome.first) << c.what;
    EXPECT_EQ(version(), "2025.04.04") << c.what << ": the version is read again either way";
  }
}

TEST_F(Maintenance, OnlyAWorkingJobHoldsTheUpdateBack) {
  EXPECT_EQ(updateYtDlp(), (Outcome{false, "yt-dlp is missing"}));

  fakeYtDlp(versionAndUpdate("echo updated"));
  // A registered job that has not begun working does not stand in the way.
  auto queued = std::make_shared<Job>("u", box.path());
  registerJob(queued);
  EXPECT_EQ(updateYtDlp(), (Outcome{true, "updated"}));

  markerAged(5 * 24h);
  const auto before = std::filesystem::last_write_time(marker());
  auto working = std::make_shared<Job>("u", box.path());
  working->status = "working";
  registerJob(working);
  EXPECT_EQ(updateYtDlp(), (Outcome{false, "Wait for the downloads to finish, then update."}));
  // Still the one run from before: the refusal came without starting the tool, and the marker's
  // time did not move.
  EXPECT_EQ(updateRuns(), 1);
  EXPECT_EQ(std::filesystem::last_write_time(marker()), before);
}

TEST_F(Maintenance, AutoUpdateOnlyAfterMoreThanThreeDays) {
  // The message holds quotes, a backslash and a real tab, which the log line must show escaped.
  fakeYtDlp(versionAndUpdate("echo 'Said \"hi\" \\ and\ta tab'"));
  writeFile(tools() / "version", "2025.05.05\n");

  markerAged(2 * 24h);
  EXPECT_EQ(autoUpdateLog(), "");
  EXPECT_EQ(updateRuns(), 0);

  // Three days are 3 * 86400 = 259200 seconds; one second more makes the update due.
  markerAged(259200s + 1s);
  EXPECT_EQ(autoUpdateLog(), "auto-update yt-dlp: (true, \"Said \\\"hi\\\" \\\\ and\\ta tab\")\n");
  EXPECT_EQ(updateRuns(), 1);
  EXPECT_EQ(autoUpdateLog(), "") << "the marker was just renewed";

  std::filesystem::remove(marker());
  EXPECT_EQ(autoUpdateLog(), "auto-update yt-dlp: (true, \"Said \\\"hi\\\" \\\\ and\\ta tab\")\n")
      << "no marker: due at once";
}

TEST_F(Maintenance, RefusedAutoUpdateIsLoggedAndTriedAgainLater) {
  EXPECT_EQ(autoUpdateLog(), "auto-update yt-dlp: (false, \"yt-dlp is missing\")\n");
  // Without a marker the next automatic update is due again, so a refusal is not mistaken for a
  // success.
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(Maintenance, ASecondUpdateWhileOneRunsGetsTheSameOutcome) {
  // "-U" holds on until the test creates "release".
  fakeYtDlp(versionAndUpdate("while [ ! -e \"$here/release\" ]; do sleep 0.02; done\necho 'Updated once'"));
  writeFile(tools() / "version", "2025.06.06\n");
  auto first = std::async(std::launch::async, [] { return updateYtDlp(); });
  // Makes sure the first call is inside "-U" before the second starts; otherwise either of them
  // could be the one that runs the tool.
  ASSERT_TRUE(waitFor([&] { return updateRuns() == 1; }));
  auto second = std::async(std::launch::async, [] { return updateYtDlp(); });
  // The second caller must wait for the first run rather than start another one.
  EXPECT_FALSE(waitFor([&] { return updateRuns() > 1; }, 300ms));
  // Still waiting, so the second call has not returned early with a refusal or an outcome of its
  // own.
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  writeFile(tools() / "release", "");
  EXPECT_EQ(first.get(), (Outcome{true, "Updated once"}));
  EXPECT_EQ(second.get(), (Outcome{true, "Updated once"}));
  EXPECT_EQ(updateRuns(), 1);
}

}  // namespace
}  // namespace tavro::test
