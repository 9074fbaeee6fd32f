#include "ytdlp/move_into_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "support/link_swapper.h"
#include "support/sandbox.h"
#include "support/small_volume.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

UniqueFd openFolder(const fs::path& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// A place and an output folder, each held open, with what the owner keeps
// elsewhere and an output folder that already has entries at the first names.
class MoveIntoFolder : public ::testing::Test {
 protected:
  void prepare(const fs::path& place, const fs::path& out) {
    fs::create_directories(place);
    fs::create_directories(out);
    placeFd = openFolder(place);
    outFd = openFolder(out);
    writeFile(box / "owner/private.mp4", "the owner's private video");
    writeFile(out / "Interview.mp4", "an earlier interview");
    // A link at the next name, dangling or not, is taken, never written through.
    fs::create_symlink(box / "owner/private.mp4", out / "Interview 2.mp4");
    fs::create_symlink(box / "owner/none.mp4", out / "Interview 3.mp4");
  }

  void expectUntouched(const fs::path& out) {
    EXPECT_EQ(readFile(box / "owner/private.mp4"), "the owner's private video");
    EXPECT_FALSE(fs::exists(box / "owner/none.mp4"));
    EXPECT_EQ(readFile(out / "Interview.mp4"), "an earlier interview");
  }

  Sandbox box;
  UniqueFd placeFd, outFd;
};

TEST_F(MoveIntoFolder, SameVolumeRenamesIntoTheFolderOpenedAtTheStart) {
  prepare(box / "place", box / "out");
  writeFile(box / "place/Interview.mp4", "downloaded");
  // The output folder's name now leads elsewhere; the move keeps to the folder it opened.
  fs::rename(box / "out", box / "moved out");
  fs::create_directories(box / "elsewhere");
  fs::create_symlink(box / "elsewhere", box / "out");

  EXPECT_EQ(moveIntoFolder(placeFd.get(), "Interview.mp4", outFd.get(), "Interview", "mp4"), "Interview 4.mp4");
  EXPECT_EQ(readFile(box / "moved out/Interview 4.mp4"), "downloaded");
  EXPECT_FALSE(fs::exists(box / "place/Interview.mp4"));
  EXPECT_TRUE(fs::is_empty(box / "elsewhere"));
  expectUntouched(box / "moved out");
}

TEST_F(MoveIntoFolder, AnotherVolumeIsCopiedIntoANewFileAndFlushed) {
  const SmallVolume volume(box / "volume", 8 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
  prepare(box / "volume/place", box / "out");
  const std::string video(3 << 20, 'v');
  writeFile(box / "volume/place/Interview.mp4", video);

  EXPECT_EQ(moveIntoFolder(placeFd.get(), "Interview.mp4", outFd.get(), "Interview", "mp4"), "Interview 4.mp4");
  EXPECT_TRUE(readFile(box / "out/Interview 4.mp4") == video);
  EXPECT_FALSE(fs::is_symlink(box / "out/Interview 4.mp4"));
  EXPECT_FALSE(fs::exists(box / "volume/place/Interview.mp4"));
  expectUntouched(box / "out");
}

TEST_F(MoveIntoFolder, ACopyWritesOnlyIntoTheFileItCreated) {
  const SmallVolume volume(box / "volume", 8 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
  prepare(box / "volume/place", box / "out");
  writeFile(box / "volume/place/Interview.mp4", "downloaded");
  // Every file created in the output folder is swapped for a link to the
  // owner's file at once, before the copy could write into it by name.
  std::string moved;
  {
    LinkSwapper swapper(box / "out", box / "owner/private.mp4");
    if (!swapper.watching()) GTEST_SKIP() << swapper.whyNot();
    moved = moveIntoFolder(placeFd.get(), "Interview.mp4", outFd.get(), "Interview", "mp4");
  }
  EXPECT_EQ(moved, "Interview 4.mp4");
  EXPECT_FALSE(fs::exists(box / "volume/place/Interview.mp4"));
  expectUntouched(box / "out");
}

TEST_F(MoveIntoFolder, RacingMovesGetDistinctNamesAndKeepTheirContents) {
  prepare(box / "place", box / "out");
  constexpr int kEach = 25;
  constexpr int kThreads = 4;
  for (int i = 0; i < kThreads * kEach; ++i) writeFile(box / "place" / ("part" + std::to_string(i)), std::to_string(i));
  std::vector<std::string> names(kThreads * kEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = t * kEach; i < (t + 1) * kEach; ++i)
        names[static_cast<std::size_t>(i)] =
            moveIntoFolder(placeFd.get(), "part" + std::to_string(i), outFd.get(), "Interview", "mp4");
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (int i = 0; i < kThreads * kEach; ++i)
    EXPECT_EQ(readFile(box / "out" / names[static_cast<std::size_t>(i)]), std::to_string(i));
  expectUntouched(box / "out");
}

TEST_F(MoveIntoFolder, FailedCopyRemovesItsPartAndKeepsTheOriginal) {
  // The output folder is the small volume, too small for the file.
  const SmallVolume volume(box / "volume", 1 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
  prepare(box / "place", box / "volume/out");
  const std::string video(3 << 20, 'v');
  writeFile(box / "place/Interview.mp4", video);

  try {
    moveIntoFolder(placeFd.get(), "Interview.mp4", outFd.get(), "Interview", "mp4");
    ADD_FAILURE() << "a copy onto a full volume succeeded";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_space_on_device);
  }
  EXPECT_FALSE(fs::exists(box / "volume/out/Interview 4.mp4"));
  EXPECT_TRUE(readFile(box / "place/Interview.mp4") == video);
  expectUntouched(box / "volume/out");
}

}  // namespace
}  // namespace tavro::test
