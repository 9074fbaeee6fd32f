// The built helper against inputs made to hurt it: a page whose title is tens
// of megabytes, and a playlist served as a movie that would pull in other files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "jobs/helper_run.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST_F(HelperRun, EnormousTitleIsCutToAThousandCharacters) {
  fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp", tools() / "yt-dlp");
  // 4 MiB of title (more than a capped line keeps), in the download's title
  // line and in the preview's JSON.
  writeFile(tools() / "behaviour", R"(title() { head -c 4194304 /dev/zero | tr '\0' 'T'; }
case "$1" in
  --version) echo 2025.01.01 ;;
  -J) printf '{"title":"'; title; printf '","duration":5}\n' ;;
  *) printf 'FT '; title; printf '\n'; echo "ERROR: no formats" >&2; exit 1 ;;
esac
)");
  startHelper();
  const std::string link = "https://www.youtube.com/watch?v=abc";
  struct Case {
    const char* name;
    std::function<std::string()> title;
  };
  const std::vector<Case> cases = {
      {"the preview",
       [&] {
         const Answer preview = call("POST", "/probe", json{{"url", link}}.dump());
         EXPECT_EQ(preview.status, 200) << preview.payload.substr(0, 200);
         EXPECT_LT(preview.payload.size(), 5000u);
         return preview.body.value("title", "");
       }},
      {"the job",
       [&] {
         const std::string id = startJob({{"url", link}, {"outDir", out().string()}});
         const json job = finished(id);
         EXPECT_LT(call("GET", "/jobs").payload.size(), 5000u);
         return job.value("title", "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.title(), std::string(1000, 'T'));
  }
}

TEST_F(HelperRun, PlaylistServedAsAMovieIsNotCutFromOtherFiles) {
  // A local file the link has no business reading.
  const fs::path secret = box / "secret.mp4";
  makeClip(secret, 2);
  writeFile(webFile("clip.mp4"), "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nfile://" + secret.string() +
                                     "\n#EXT-X-ENDLIST\n");
  startHelper();
  const json job =
      finished(startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", out().string()}, {"end", 1}}));
  EXPECT_EQ(job["status"], "error") << job;
  EXPECT_THAT(job.value("error", ""), ::testing::StartsWith("Cutting the file failed: ")) << job;
  // The download itself stays; no piece of the other file appears beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".tavro-parts", "clip.mp4"}));
}

}  // namespace
}  // namespace tavro::test
