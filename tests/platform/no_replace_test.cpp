// The no-replace move through folder descriptors: a folder renamed after it
// was opened still gets the file, and a name already taken is never replaced.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>

#include "base/unique_fd.h"
#include "platform/no_replace.h"
#include "support/sandbox.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

UniqueFd openFolder(const fs::path& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

TEST(RenameNoReplaceAt, GoesThroughTheHeldFoldersAndNeverReplaces) {
  test::Sandbox sandbox;
  fs::create_directories(sandbox / "from");
  fs::create_directories(sandbox / "to");
  test::writeFile(sandbox / "from/clip.mp4", "new");
  test::writeFile(sandbox / "to/taken.mp4", "kept");
  const UniqueFd from = openFolder(sandbox / "from");
  const UniqueFd to = openFolder(sandbox / "to");
  ASSERT_TRUE(from && to);

  // The destination's name now leads somewhere else: the held folder still counts.
  fs::rename(sandbox / "to", sandbox / "moved");
  fs::create_directories(sandbox / "to");

  EXPECT_EQ(renameNoReplaceAt(from.get(), "clip.mp4", to.get(), "taken.mp4"), EEXIST);
  EXPECT_EQ(test::readFile(sandbox / "moved/taken.mp4"), "kept");
  EXPECT_EQ(renameNoReplaceAt(from.get(), "clip.mp4", to.get(), "clip.mp4"), 0);
  EXPECT_EQ(test::readFile(sandbox / "moved/clip.mp4"), "new");
  EXPECT_FALSE(fs::exists(sandbox / "to/clip.mp4"));
  EXPECT_FALSE(fs::exists(sandbox / "from/clip.mp4"));
  EXPECT_EQ(renameNoReplaceAt(from.get(), "gone.mp4", to.get(), "gone.mp4"), ENOENT);
}

}  // namespace
}  // namespace tavro
