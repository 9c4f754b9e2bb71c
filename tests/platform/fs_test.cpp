// SPDX-License-Identifier: MIT
#include "platform/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using rk::platform::FileTime;
using rk::platform::metadata;
using rk::platform::symlink_metadata;

// The first timespec is the access time, and UTIME_OMIT leaves it unchanged. The second sets the
// modification time to secs plus nanos. Flags 0 means a link is followed.
void set_mtime(const fs::path& path, std::int64_t secs, long nanos) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secs), nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// metadata() gives the size, whether the object is a regular file or a directory, and the
// modification time as whole seconds plus nanoseconds.
TEST(Metadata, SizeTimesAndKindOfAFile) {
  rk::test::TempDir dir;
  const auto file = dir / "clip.mp4";
  rk::test::write_file(file, "12345");
  set_mtime(file, 1'700'000'000, 123'456'789);

  const auto meta = metadata(file);
  ASSERT_TRUE(meta) << meta.error().text;
  EXPECT_EQ(meta->size, 5u);
  EXPECT_TRUE(meta->is_regular);
  EXPECT_FALSE(meta->is_dir);
  EXPECT_EQ(meta->modified, (FileTime{1'700'000'000, 123'456'789}));
  // The birth time, where the file system keeps one, is when the file was made: just now.
  struct statx sx {};
  // statx is queried directly to learn whether this file system records a birth time at all.
  ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &sx), 0);
  // created must be present exactly when statx reports STATX_BTIME in its mask.
  EXPECT_EQ(meta->created.has_value(), (sx.stx_mask & STATX_BTIME) != 0);
  if (meta->created) {
    // The modification time was moved into the past, which does not change the birth time, so the
    // birth time still lies after that stamp.
    EXPECT_GT(meta->created->secs, 1'700'000'000);
  }
}

TEST(Metadata, TimeBefore1970KeepsNanosecondsPositive) {
  rk::test::TempDir dir;
  const auto file = dir / "old";
  rk::test::write_file(file, "");
  set_mtime(file, -2, 500'000'000);  // 1.5 s before the epoch
  const auto meta = metadata(file);
  ASSERT_TRUE(meta);
  // -1.5 s is kept as -2 seconds plus 500,000,000 ns rather than -1 s and -500,000,000 ns, so the
  // nanosecond field stays within [0, 1e9).
  EXPECT_EQ(meta->modified, (FileTime{-2, 500'000'000}));
}

// metadata() describes what a link points to, while symlink_metadata() describes the link itself.
TEST(Metadata, FollowsLinksUnlessAskedNotTo) {
  rk::test::TempDir dir;
  rk::test::write_file(dir / "target", "abc");
  fs::create_directory(dir / "sub");
  fs::create_symlink("target", dir / "link");
  fs::create_directory_symlink("sub", dir / "dirlink");
  fs::create_symlink("missing", dir / "dangling");

  const auto followed = metadata(dir / "link");
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->size, 3u);
  EXPECT_TRUE(followed->is_regular);
  EXPECT_TRUE(metadata(dir / "dirlink")->is_dir);
  // A link and what it names are one object; the folder holding them is another.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "sub").c_str(), &st), 0);
  // FileId pairs the device and inode numbers, so identity is checked against a plain stat of the
  // target directory.
  EXPECT_EQ(metadata(dir / "dirlink")->id, (rk::platform::FileId{st.st_dev, st.st_ino}));
  // Different spellings of a path to the same directory give the same id.
  EXPECT_EQ(metadata(dir / "sub" / ".." / "sub")->id, metadata(dir / "sub")->id);
  EXPECT_NE(metadata(dir.path())->id, metadata(dir / "sub")->id);

  // The link itself: neither a file nor a directory, as long as the text it holds.
  const auto own = symlink_metadata(dir / "link");
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->is_regular);
  // A link's size is the length of the target text it stores, here "target", which is 6 bytes.
  EXPECT_EQ(own->size, std::string_view("target").size());
  EXPECT_FALSE(symlink_metadata(dir / "dirlink")->is_dir);

  // A dangling link can be described on its own, but following it fails because its target does
  // not exist.
  EXPECT_TRUE(symlink_metadata(dir / "dangling"));
  const auto dangling = metadata(dir / "dangling");
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().text, "No such file or directory (os error 2)");
}

TEST(Metadata, FailuresCarryTheSystemErrorText) {
  rk::test::TempDir dir;
  rk::test::write_file(dir / "file", "x");
  EXPECT_EQ(metadata(dir / "missing").error().text, "No such file or directory (os error 2)");
  // An empty path fails with ENOENT, like a missing name.
  EXPECT_EQ(metadata("").error().text, "No such file or directory (os error 2)");
  // A path that passes through a regular file as if it were a directory fails with ENOTDIR.
  EXPECT_EQ(metadata(dir / "file" / "below").error().text, "Not a directory (os error 20)");
  EXPECT_EQ(metadata(dir / "missing").error().kind, rk::AppError::Kind::System);
}

TEST(Metadata, UnsearchableDirectoryGivesPermissionDenied) {
  // The test returns early, doing nothing, unless without_dac_override() holds. With no
  // permissions on the folder, looking up a name inside it then fails with EACCES.
  if (!rk::test::without_dac_override()) return;
  rk::test::TempDir dir;
  rk::test::write_file(dir / "locked" / "clip.mp4", "x");
  fs::permissions(dir / "locked", fs::perms::none);
  const auto meta = metadata(dir / "locked" / "clip.mp4");
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().text, "Permission denied (os error 13)");
}

}  // namespace
