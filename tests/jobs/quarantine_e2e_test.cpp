// Files that came from the network carry the mark browsers give their
// downloads, whichever way they came: a file link, an archive's entries or a
// site through yt-dlp. The system then checks each before it is first opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/helper_run.h"
#include "media/process.h"
#include "support/quarantine_mark.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST_F(HelperRun, EveryResultIsMarkedAsDownloaded) {
  if (const std::string why = whyNoQuarantine(); !why.empty()) GTEST_SKIP() << why;
  fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp", tools() / "yt-dlp");
  const fs::path page = out("site") / "Page.mp4";
  writeFile(tools() / "behaviour", R"(case "$*" in
  *--version*) echo 2024.01.01 ;;
  *watch*) cp ")" + webFile("clip.mp4").string() + R"(" ")" + page.string() + R"("
           echo "FF )" + page.string() + R"(" ;;
esac
)");
  web.server().Get("/page/watch", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html></html>", "text/html");
  });
  ASSERT_EQ(run(nullptr, fs::path(TAVRO_TEST_TOOLS_DIR) / "make_zip.py",
                {webFile("Footage.zip").string(), "take/clip.mov=picture", "notes.txt=words"})
                .code,
            0);
  startHelper();

  for (const auto& [path, folder] : std::vector<std::pair<std::string, std::string>>{
           {"/files/clip.mp4", "file"}, {"/files/Footage.zip", "zip"}, {"/page/watch", "site"}}) {
    const json done = finished(startJob({{"url", web.url(path)}, {"outDir", out(folder).string()}}));
    ASSERT_EQ(done["status"], "done") << done.dump();
    const auto files = done.value("files", std::vector<std::string>{});
    ASSERT_EQ(files.size(), 1u) << done.dump();
    const std::optional<std::string> mark = quarantineOf(files[0]);
    ASSERT_TRUE(mark) << files[0] << " is not marked";
    // Flags;hexadecimal time;agent;event, with the flags browsers give downloads.
    EXPECT_EQ(mark->substr(0, 5), "0081;") << *mark;
    EXPECT_NE(mark->find(";Quorvel Helper;"), std::string::npos) << *mark;
  }
}

}  // namespace
}  // namespace tavro::test
