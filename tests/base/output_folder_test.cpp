#include "base/output_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/sandbox.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

// What another user who can rename entries of a shared folder does after the
// helper opened it: the work folder renamed away and a link to a folder of
// theirs in its place, holding a link at the name the helper will use.
TEST(OutputFolder, KeepsUsingTheWorkFolderItOpenedWhateverTakesItsName) {
  Sandbox sandbox;
  const fs::path out = sandbox / "out";
  const fs::path theirs = sandbox / "theirs";
  fs::create_directories(theirs);
  test::writeFile(sandbox / "owner's file", "the owner's own\n");
  fs::create_symlink(sandbox / "owner's file", theirs / "clip.mp4");

  OutputFolder folder(out);
  folder.parts();
  fs::rename(out / ".tavro-parts", out / "taken");
  fs::create_directory_symlink(theirs, out / ".tavro-parts");

  OutputFolder::WorkFile made = folder.createWorkFile("clip", "mp4");
  EXPECT_EQ(made.name, "clip.mp4");
  ASSERT_TRUE(made.fd);
  ASSERT_EQ(::write(made.fd.get(), "cut\n", 4), 4);
  EXPECT_TRUE(fs::exists(out / "taken" / "clip.mp4"));

  test::writeFile(out / "clip.mp4", "someone's");  // the first name is taken meanwhile
  EXPECT_EQ(folder.moveOut(made.name, "clip", "mp4"), "clip 2.mp4");
  EXPECT_EQ(test::readFile(out / "clip 2.mp4"), "cut\n");
  EXPECT_EQ(test::readFile(out / "clip.mp4"), "someone's");
  EXPECT_EQ(test::readFile(sandbox / "owner's file"), "the owner's own\n");
  EXPECT_TRUE(fs::is_empty(out / "taken"));
}

TEST(OutputFolder, OpensAPlacedFileOnlyWhileItsNameLeadsToIt) {
  Sandbox sandbox;
  const fs::path out = sandbox / "out";
  OutputFolder folder(out);
  test::writeFile(out / "clip.mp4", "written");
  const FileIdentity written = *identityOf(openRegularFileAt(folder.folder(), "clip.mp4").get());
  EXPECT_TRUE(folder.openPlaced("clip.mp4", written));

  test::writeFile(sandbox / "other.mp4", "other");
  fs::create_symlink(sandbox / "other.mp4", out / "swap");
  fs::rename(out / "swap", out / "clip.mp4");
  EXPECT_FALSE(folder.openPlaced("clip.mp4", written)) << "a link at the name";
  EXPECT_FALSE(openRegularFileAt(folder.folder(), "clip.mp4"));
  fs::remove(out / "clip.mp4");
  ASSERT_EQ(::mkfifo((out / "clip.mp4").c_str(), 0600), 0);
  EXPECT_FALSE(openRegularFileAt(folder.folder(), "clip.mp4")) << "a pipe, opened without waiting";
}

TEST(OutputFolder, ToldWhenItsPathNoLongerLeadsToIt) {
  Sandbox sandbox;
  const fs::path out = sandbox / "team/out";
  const fs::path theirs = sandbox / "theirs";
  fs::create_directories(theirs);
  OutputFolder folder(out);
  EXPECT_TRUE(folder.pathLeadsHere());
  fs::rename(out, sandbox / "team/old out");
  EXPECT_FALSE(folder.pathLeadsHere()) << "renamed away";
  fs::create_directory_symlink(theirs, out);
  EXPECT_FALSE(folder.pathLeadsHere()) << "a link to another folder at its name";
  fs::remove(out);
  fs::create_directory_symlink(sandbox / "team/old out", out);
  EXPECT_TRUE(folder.pathLeadsHere()) << "a link to the folder itself";
  fs::remove(out);
  fs::rename(sandbox / "team", sandbox / "old team");
  fs::create_directories(out);
  EXPECT_FALSE(folder.pathLeadsHere()) << "a folder above it replaced";
}

}  // namespace
}  // namespace tavro
