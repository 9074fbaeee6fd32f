// scripts/prepare-tools fills a tools folder with the release build of yt-dlp
// only when it matches its published SHA-256, and with the system's yt-dlp
// behind the wrapper otherwise. A local server stands in for the release folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/local_server.h"
#include "support/sandbox.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

const std::string RELEASE_BUILD = "#!/bin/sh\necho 2099.01.01\n";
const std::string RELEASE_SUM = "a65f5b61819a2df6dcd4093ad280719579554a9ff22552bb480b5e494dd9cd34";
const std::string OTHER_SUM = "0000000000000000000000000000000000000000000000000000000000000000";

class PrepareTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // A deno already there is kept, so the registry is never asked.
    test::writeFile(tools / "deno", "#!/bin/sh\necho deno 0.0.0\n");
    fs::permissions(tools / "deno", fs::perms::owner_all);
  }

  // Serves the release folder with `sums` as SHA2-256SUMS and runs the script;
  // its exit status.
  int prepare(const std::string& sums) {
    test::LocalServer release;
    release.server().Get("/(yt-dlp|yt-dlp_macos)", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(RELEASE_BUILD, "application/octet-stream");
    });
    release.server().Get("/SHA2-256SUMS", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(sums, "text/plain");
    });
    release.start();
    const std::string command = "TAVRO_YTDLP_RELEASE_URL='" + release.url("") + "' '" + TAVRO_SCRIPTS_DIR +
                                "/prepare-tools' '" + tools.string() + "' >'" + (sandbox / "said").string() +
                                "' 2>&1";
    return std::system(command.c_str());
  }
  std::string said() const { return test::readFile(sandbox / "said"); }

  test::Sandbox sandbox;
  const fs::path tools = sandbox / "tools";
};

TEST_F(PrepareTools, UsesTheReleaseBuildOnlyWhenItsSumMatches) {
  ASSERT_EQ(prepare(RELEASE_SUM + "  yt-dlp\n" + RELEASE_SUM + "  yt-dlp_macos\n"), 0) << said();
  EXPECT_FALSE(fs::is_symlink(tools / "yt-dlp"));
  EXPECT_EQ(test::readFile(tools / "yt-dlp"), RELEASE_BUILD);
  EXPECT_NE(said().find("yt-dlp: release build 2099.01.01, SHA-256 checked"), std::string::npos) << said();
  EXPECT_EQ(fs::status(tools / "ffmpeg").type(), fs::file_type::regular);
  EXPECT_EQ(fs::status(tools / "ffprobe").type(), fs::file_type::regular);

  // Run again, the release build stays whatever the server now says.
  ASSERT_EQ(prepare(""), 0) << said();
  EXPECT_EQ(test::readFile(tools / "yt-dlp"), RELEASE_BUILD);
  EXPECT_NE(said().find("yt-dlp: release build 2099.01.01, kept"), std::string::npos) << said();
}

TEST_F(PrepareTools, FallsBackToTheSystemsYtDlpWhenTheReleaseBuildCannotBeTrusted) {
  if (std::string(TAVRO_YT_DLP).empty()) GTEST_SKIP() << "no yt-dlp on this system";
  const struct {
    const char* what;
    std::string sums;
  } cases[] = {{"another sum", OTHER_SUM + "  yt-dlp\n" + OTHER_SUM + "  yt-dlp_macos\n"},
               {"no sum for it", RELEASE_SUM + "  yt-dlp.tar.gz\n"},
               {"no sums at all", ""}};
  for (const auto& c : cases) {
    fs::remove(tools / "yt-dlp");
    ASSERT_EQ(prepare(c.sums), 0) << c.what << ": " << said();
    EXPECT_EQ(fs::canonical(tools / "yt-dlp"), fs::canonical(fs::path(TAVRO_SCRIPTS_DIR) / "yt-dlp-wrapper")) << c.what;
    EXPECT_EQ(fs::canonical(tools / "yt-dlp-system"), fs::canonical(TAVRO_YT_DLP)) << c.what;
    EXPECT_NE(said().find("through scripts/yt-dlp-wrapper"), std::string::npos) << c.what << ": " << said();
  }
}

}  // namespace
}  // namespace tavro
