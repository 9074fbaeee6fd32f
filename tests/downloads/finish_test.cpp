#include "downloads/finish.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "base/config.h"
#include "base/output_folder.h"
#include "jobs/acquire_error.h"
#include "media/process.h"
#include "support/sandbox.h"
#include "support/small_volume.h"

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
  // "._" files are what a Mac leaves beside each file on a volume without
  // extended attributes; only "__MACOSX" holds them in a proper archive.
  makeZip(archive, {"b/clip.mov=1", "A/deep/Shot.MXF=2", "a/readme.txt=3", "__MACOSX/b/._clip.mov=4",
                    "b/.hidden.wav=5", "empty/", "b/._clip.mov=6", "._Shot.MXF=7"});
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

TEST_F(FinishTest, UnpacksOnlyTheArchiveTheDownloadPlaced) {
  const fs::path archive = out / "Footage.zip";
  const fs::path theirs = sandbox / "theirs.zip";
  makeZip(theirs, {"planted.mov=1"});
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link renamed over it" : "another archive renamed over it");
    makeZip(archive, {"clip.mov=1"});
    OutputFolder folder(out);
    const UniqueFd written(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    const PlacedFile placed{.path = archive, .name = "Footage.zip", .identity = *identityOf(written.get())};
    if (link)
      fs::create_symlink(theirs, out / "swap");
    else
      fs::copy_file(theirs, out / "swap");
    fs::rename(out / "swap", archive);
    try {
      finishFiles(job, folder, placed);
      ADD_FAILURE() << "unpacked";
    } catch (const AcquireError& e) {
      EXPECT_EQ(e.msg, "Couldn't unzip Footage.zip.");
    }
    EXPECT_FALSE(fs::exists(out / "Footage"));
    fs::remove(archive);
  }
}

// Every symbolic link below `folder`.
std::vector<fs::path> linksIn(const fs::path& folder) {
  std::vector<fs::path> links;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_symlink()) links.push_back(entry.path());
  return links;
}

TEST_F(FinishTest, ArchiveCases) {
  const fs::path outside = sandbox / "outside";
  fs::create_directory(outside);
  // NO_LINK: whatever the library makes of the entry, never a link and nothing outside.
  enum Outcome { UNPACKS, REFUSED, NO_LINK, LOCKED };
  struct Case {
    std::string name;
    std::vector<std::string> entries;
    Outcome outcome;
    std::vector<std::pair<std::string, std::string>> media = {};  // below the new folder, with contents
    std::size_t prefix = 0;  // bytes in front of the first entry
  };
  // One name 10,000 times over: each copy takes the next number.
  std::vector<std::pair<std::string, std::string>> sameNamed;
  for (int n = 1; n <= 10'000; ++n)
    sameNamed.emplace_back(n == 1 ? "clip.mp4" : "clip " + std::to_string(n) + ".mp4", std::to_string(n));
  std::sort(sameNamed.begin(), sameNamed.end());
  const std::vector<Case> cases = {
      // Each name that a pattern reader would take for a pattern comes after a
      // name it would match: each unpacks its own archive.
      {"Footage 1.zip", {"plain.mov=plain"}, UNPACKS, {{"plain.mov", "plain"}}},
      {"Footage [1].zip", {"bracket.mov=bracket"}, UNPACKS, {{"bracket.mov", "bracket"}}},
      {"Take1.zip", {"one.mov=one"}, UNPACKS, {{"one.mov", "one"}}},
      {"Take*.zip", {"star.mov=star"}, UNPACKS, {{"star.mov", "star"}}},
      {"ShotA.zip", {"a.mov=a"}, UNPACKS, {{"a.mov", "a"}}},
      {"Shot?.zip", {"question.mov=question"}, UNPACKS, {{"question.mov", "question"}}},
      {"selfextracting.zip", {"clip.mov=sfx", "sub/clip.wav=wav"}, UNPACKS,
       {{"clip.mov", "sfx"}, {"sub/clip.wav", "wav"}}, 70000},
      {"repeated.zip", {"clip.mov=1", "clip.mov=2", "clip.mov=3", "x.mov/", "x.mov=4", "noext=5", "noext=6"},
       UNPACKS, {{"clip 2.mov", "2"}, {"clip 3.mov", "3"}, {"clip.mov", "1"}, {"x 2.mov", "4"}}},
      {"nested.zip", {"a/b/c/deep.mp4=deep", "a/top.mp4=top", "./a/./dot.mp4=dot", "Ünïcode 日本/clip.mov=u"}, UNPACKS,
       {{"a/b/c/deep.mp4", "deep"}, {"a/dot.mp4", "dot"}, {"a/top.mp4", "top"}, {"Ünïcode 日本/clip.mov", "u"}}},
      {"same.zip", {"same:10000:clip.mp4"}, UNPACKS, sameNamed},
      // Names without the UTF-8 flag: the DOS code page, unless they read as
      // UTF-8 (as zip on macOS writes them). Flagged names are in nested.zip.
      {"dos.zip", {"dos:Caf\x82 \x9a\xe1.mov=dos", "dos:Ünïcode.mov=mac", "dos:sub\x94/\x81.wav=w"}, UNPACKS,
       {{"Café Üß.mov", "dos"}, {"subö/ü.wav", "w"}, {"Ünïcode.mov", "mac"}}},
      {"locked.zip", {"open.mov=1", "lock:secret.mov=2"}, LOCKED},
      {"toomany.zip", {"many:100001"}, REFUSED},
      {"climb.zip", {"ok.mp4=1", "../escaped.mp4=2"}, REFUSED},
      {"middle.zip", {"ok.mp4=1", "a/../../escaped.mp4=2"}, REFUSED},
      {"windows.zip", {"ok.mp4=1", "..\\escaped.mp4=2"}, REFUSED},
      {"absolute.zip", {"ok.mp4=1", outside.string() + "/escaped.mp4=2"}, REFUSED},
      {"through.zip", {"ok.mp4=1", "link->" + outside.string(), "link/escaped.mp4=2"}, REFUSED},
      {"case.zip", {"ok.mp4=1", "Link->" + outside.string(), "link/escaped.mp4=2"}, REFUSED},
      {"relative.zip", {"ok.mp4=1", "sub/link->../../outside", "sub/link/escaped.mp4=2"}, REFUSED},
      {"replace.zip", {"ok.mp4=1", "victim.mp4->" + (outside / "escaped.mp4").string(), "victim.mp4=2"}, REFUSED},
      {"harmless.zip", {"real.mov=1", "passwd.mp4->/etc/passwd", "etc.mov->/etc"}, REFUSED},
      {"many.zip", {"many:65600", "last->target"}, REFUSED},  // a link after a zip64 directory
      // Other systems record the same link bits; such an entry never becomes a link.
      {"macos.zip", {"real.mov=1", "@19 passwd.mp4->/etc/passwd", "@19 up->" + outside.string(), "up/escaped.mp4=2"},
       NO_LINK},
      {"msdos.zip", {"real.mov=1", "@0 passwd.mp4->/etc/passwd", "@0 up->" + outside.string(), "up/escaped.mp4=2"},
       NO_LINK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = out / c.name;
    const fs::path dest = out / fs::path(c.name).stem();
    makeZip(archive, c.entries);
    if (c.prefix) test::writeFile(archive, std::string(c.prefix, 'M') + test::readFile(archive));
    job->files = {};
    const std::string failure = finish(archive);
    if (c.outcome == NO_LINK) {
      // A file that came of a link entry cannot also be a folder: stopping there is fine.
      EXPECT_TRUE(failure.empty() || failure == "Couldn't unzip " + c.name + ".") << failure;
      if (fs::exists(dest)) {
        EXPECT_EQ(linksIn(dest), std::vector<fs::path>{});
      }
      continue;
    }
    if (c.outcome == REFUSED || c.outcome == LOCKED) {
      EXPECT_EQ(failure, c.outcome == REFUSED ? "Couldn't unzip " + c.name + "."
                                              : c.name + " is protected by a password, so Quorvel can't unzip it. "
                                                         "The archive is in " + out.string() + ".");
      EXPECT_FALSE(fs::exists(dest));
      continue;
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(linksIn(dest), std::vector<fs::path>{});
    std::vector<std::string> expected;
    for (const auto& [file, contents] : c.media) {
      expected.push_back((dest / file).string());
      EXPECT_EQ(test::readFile(dest / file), contents) << file;
    }
    EXPECT_EQ(files(), expected);
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(sandbox / "escaped.mp4"));
  EXPECT_EQ(test::readFile(out / "repeated/noext"), "5");
  EXPECT_EQ(test::readFile(out / "repeated/noext 2"), "6");
}

// The failure of finishFiles on `archive` for a job writing into its folder, or "".
std::string finishOn(const fs::path& archive) {
  const auto job = std::make_shared<Job>("https://example.com/f", archive.parent_path());
  try {
    finishFiles(job, archive);
  } catch (const AcquireError& e) {
    return e.msg;
  }
  return "";
}

std::string diskFull(const std::string& name, const fs::path& dest) {
  return "Stopped unzipping " + name + " because the disk is almost full. What was unpacked so far is in " +
         dest.string() + "; its last file is incomplete.";
}

TEST(UnzipDiskRoom, KeepsATenthOfTheVolumeFree) {
  Sandbox sandbox;
  // A tenth of 64 MiB stays free, so about 57 MiB can be written.
  constexpr std::uint64_t SIZE = 64ull << 20, KEPT = SIZE / 10;
  const test::SmallVolume volume(sandbox / "volume", SIZE);
  if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
  const fs::path out = volume.path();

  // 64 MiB of zeros that pack into a few dozen kilobytes.
  const fs::path archive = out / "fill.zip";
  makeZip(archive, {"first.mov=kept", "huge.mov*67108864", "after.mov=never"});
  ASSERT_LT(fs::file_size(archive), 1u << 20);
  EXPECT_EQ(finishOn(archive), diskFull("fill.zip", out / "fill"));
  EXPECT_EQ(test::readFile(out / "fill/first.mov"), "kept");
  EXPECT_GT(fs::file_size(out / "fill/huge.mov"), 0u);
  EXPECT_FALSE(fs::exists(out / "fill/after.mov"));
  EXPECT_GE(fs::space(out).available, KEPT);

  // Below what it keeps: the next archive stops before its first file exists.
  const fs::path small = out / "small.zip";
  makeZip(small, {"clip.mov=1"});
  test::writeFile(out / "filler", std::string(fs::space(out).available - KEPT + (1 << 20), 'f'));
  EXPECT_EQ(finishOn(small), diskFull("small.zip", out / "small"));
  EXPECT_TRUE(fs::is_empty(out / "small"));
}

TEST(UnzipDiskRoom, ASmallVolumeTakesASmallArchive) {
  Sandbox sandbox;
  // Nowhere near a gibibyte, which is all a large volume keeps free.
  const test::SmallVolume volume(sandbox / "volume", 256ull << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
  const fs::path archive = volume.path() / "small.zip";
  makeZip(archive, {"clip.mov=" + std::string(100'000, 'c')});
  EXPECT_EQ(finishOn(archive), "");
  EXPECT_EQ(fs::file_size(volume.path() / "small/clip.mov"), 100'000u);
}

}  // namespace
}  // namespace tavro
