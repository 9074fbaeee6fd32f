#include "downloads/finish.h"

#include <gtest/gtest.h>

#include "base/config.h"
#include "downloads/zip_entries.h"
#include "jobs/acquire_error.h"
#include "media/process.h"
#include "support/sandbox.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

const fs::path MAKE_ZIP = fs::path(TAVRO_TEST_TOOLS_DIR) / "make_zip.py";

void makeZip(const fs::path& archive, std::vector<std::string> entries) {
  entries.insert(entries.begin(), archive.string());
  ASSERT_EQ(run(nullptr, MAKE_ZIP, entries).code, 0) << archive;
}

class FinishTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(out); }

  std::vector<std::string> files() { return locked([&] { return job->files; }); }

  // Runs finishFiles and returns its user-facing failure, or "" on success.
  std::string finish(const fs::path& file) {
    try {
      finishFiles(job, file);
      return "";
    } catch (const AcquireError& e) {
      return e.msg;
    }
  }

  Sandbox sandbox;
  const fs::path out = sandbox / "out";
  JobPtr job = std::make_shared<Job>("https://example.com/f", sandbox / "out");
};

TEST_F(FinishTest, APlainFileIsTheOnlyResult) {
  const fs::path clip = out / "clip.MP4";
  test::writeFile(clip, "x");
  job->files = {"earlier"};
  EXPECT_EQ(finish(clip), "");
  EXPECT_EQ(files(), std::vector<std::string>{clip.string()});
  EXPECT_EQ(locked([&] { return job->stage; }), "Waiting");
}

TEST_F(FinishTest, UnpacksMediaFromNestedFoldersSkippingMacMetadata) {
  const fs::path archive = out / "Footage.ZIP";
  makeZip(archive, {"b/clip.mov=1", "A/deep/Shot.MXF=2", "a/readme.txt=3", "__MACOSX/b/._clip.mov=4",
                    "b/.hidden.wav=5", "empty/"});
  fs::create_directory(out / "Footage");  // taken: unpacks into "Footage 2"
  EXPECT_EQ(finish(archive), "");
  const fs::path dest = out / "Footage 2";
  EXPECT_EQ(files(), (std::vector<std::string>{(dest / "A/deep/Shot.MXF").string(), (dest / "b/.hidden.wav").string(),
                                               (dest / "b/clip.mov").string()}));
  EXPECT_EQ(locked([&] { return job->stage; }), "Unzipping");
  EXPECT_TRUE(fs::exists(dest / "a/readme.txt"));
  EXPECT_TRUE(fs::exists(archive));
}

TEST_F(FinishTest, NamesTheFolderWhenThereIsNoMedia) {
  const fs::path archive = out / "Docs.zip";
  makeZip(archive, {"notes.txt=1", "__MACOSX/._clip.mov=2"});
  job->files = {"earlier"};
  EXPECT_EQ(finish(archive),
            "The download had no video, audio or image files in it. It's in " + (out / "Docs").string() + ".");
  EXPECT_EQ(files(), std::vector<std::string>{"earlier"});
  EXPECT_TRUE(fs::exists(out / "Docs/notes.txt"));
}

TEST_F(FinishTest, FailsOnABrokenArchive) {
  const fs::path archive = out / "broken.zip";
  test::writeFile(archive, "this is not a zip archive at all, just text");
  EXPECT_EQ(finish(archive), "Couldn't unzip broken.zip.");
}

TEST_F(FinishTest, NeverWritesOutsideTheDestination) {
  const fs::path outside = sandbox / "outside";
  fs::create_directory(outside);
  struct Case {
    std::string name;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"climb.zip", {"ok.mp4=1", "../escaped.mp4=2"}},
      {"windows.zip", {"ok.mp4=1", "..\\escaped.mp4=2"}},
      {"absolute.zip", {"ok.mp4=1", outside.string() + "/escaped.mp4=2"}},
      {"through.zip", {"ok.mp4=1", "link->" + outside.string(), "link/escaped.mp4=2"}},
      {"case.zip", {"ok.mp4=1", "Link->" + outside.string(), "link/escaped.mp4=2"}},
      {"relative.zip", {"ok.mp4=1", "sub/link->../../outside", "sub/link/escaped.mp4=2"}},
      {"replace.zip", {"ok.mp4=1", "victim.mp4->" + (outside / "escaped.mp4").string(), "victim.mp4=2"}},
  };
  for (const auto& c : cases) {
    makeZip(out / c.name, c.entries);
    EXPECT_EQ(finish(out / c.name), "Couldn't unzip " + c.name + ".");
    EXPECT_FALSE(fs::exists(out / fs::path(c.name).stem())) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(sandbox / "escaped.mp4"));
}

TEST_F(FinishTest, NeverReportsALinkAsMedia) {
  const fs::path archive = out / "links.zip";
  makeZip(archive, {"real.mov=1", "passwd.mp4->/etc/passwd", "etc.mov->/etc"});
  EXPECT_EQ(finish(archive), "");
  EXPECT_EQ(files(), std::vector<std::string>{(out / "links/real.mov").string()});
}

TEST(ZipEntries, ReadsTheZip64Directory) {
  Sandbox sandbox;
  const fs::path archive = sandbox / "many.zip";
  makeZip(archive, {"many:65600", "last->target"});
  const auto entries = readZipEntries(archive);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 65601u);
  EXPECT_EQ(entries->front().name, "many/0.txt");
  EXPECT_FALSE(entries->front().symlink);
  EXPECT_EQ(entries->back().name, "last");
  EXPECT_TRUE(entries->back().symlink);
}

}  // namespace
}  // namespace tavro
