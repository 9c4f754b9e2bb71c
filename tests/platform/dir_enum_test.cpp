// SPDX-License-Identifier: MIT
#include "platform/dir_enum.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using rk::platform::DirEnumerator;
using rk::platform::EntryKind;
using rk::platform::RawDirStep;

namespace {

// Opens the directory and maps each entry name to its kind. Each step from next() is empty at the
// end of the listing, or holds either an entry or an error. An error step fails the test but is
// skipped, so the remaining names are still collected. If the open fails, an empty map is
// returned.
std::map<std::string, EntryKind> enumerate_all(const fs::path& dir) {
  auto enumerator = DirEnumerator::open(dir);
  EXPECT_TRUE(enumerator.has_value());
  std::map<std::string, EntryKind> seen;
  if (!enumerator) return seen;
  while (auto entry = enumerator->next()) {
    EXPECT_TRUE(entry->has_value());
    if (*entry) seen[(*entry)->name] = (*entry)->kind;
  }
  return seen;
}

}  // namespace

// A link to a directory, a link to a file and a link to nothing are all reported as Symlink, so
// the kind is not taken from the link's target. The named pipe is reported as Other, and names
// that start with a dot are listed like any other.
TEST(DirEnum, ClassifiesEntriesFromTheEnumerationWithoutFollowingLinks) {
  rk::test::TempDir dir;
  rk::test::write_file(dir / "clip.mp4", "x");
  rk::test::write_file(dir / ".hidden", "x");
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / ".dotdir");
  fs::create_directory_symlink(dir / "sub", dir / "to_dir");
  fs::create_symlink(dir / "clip.mp4", dir / "to_file");
  fs::create_symlink(dir / "missing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  const std::map<std::string, EntryKind> expected = {
      {"clip.mp4", EntryKind::Regular}, {".hidden", EntryKind::Regular},
      {"sub", EntryKind::Directory},    {".dotdir", EntryKind::Directory},
      {"to_dir", EntryKind::Symlink},   {"to_file", EntryKind::Symlink},
      {"dangling", EntryKind::Symlink}, {"pipe", EntryKind::Other},
  };
  // Comparing whole maps also checks that no name outside these eight appears.
  EXPECT_EQ(enumerate_all(dir.path()), expected);  // never "." or ".."
}

// The end is reported on the first call, and calling next() again after the end is allowed and
// reports the end again.
TEST(DirEnum, EmptyDirectoryEndsAtOnceAndStaysEnded) {
  rk::test::TempDir dir;
  auto enumerator = DirEnumerator::open(dir.path());
  ASSERT_TRUE(enumerator.has_value());
  EXPECT_FALSE(enumerator->next().has_value());
  EXPECT_FALSE(enumerator->next().has_value());
}

TEST(DirEnum, OpenFailsWithTheSystemErrorText) {
  rk::test::TempDir dir;
  rk::test::write_file(dir / "file", "x");
  const struct {
    fs::path path;
    const char* text;
  } cases[] = {
      {dir / "missing", "No such file or directory (os error 2)"},
      {dir / "file", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    auto enumerator = DirEnumerator::open(c.path);
    ASSERT_FALSE(enumerator.has_value()) << c.path;
    EXPECT_EQ(enumerator.error().text, c.text);
    EXPECT_EQ(enumerator.error().kind, rk::AppError::Kind::System);
  }
}

TEST(DirEnum, UnreadableDirectoryCannotBeOpened) {
  if (!rk::test::without_dac_override()) return;
  rk::test::TempDir dir;
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::none);
  auto enumerator = DirEnumerator::open(dir / "locked");
  ASSERT_FALSE(enumerator.has_value());
  EXPECT_EQ(enumerator.error().text, "Permission denied (os error 13)");
}

// The source callable is asked for one raw step at a time. A StreamError carrying code 5 becomes a
// single error result whose text is built from that system error, and the enumeration then ends.
TEST(DirEnum, StreamThatFailsWithoutEndIsReportedOnceAndEnds) {
  int reads = 0;
  auto enumerator = DirEnumerator::from_source([&reads] {
    ++reads;
    return RawDirStep{RawDirStep::Kind::StreamError, {}, 5};
  });
  auto first = enumerator.next();
  ASSERT_TRUE(first.has_value());
  ASSERT_FALSE(first->has_value());
  EXPECT_EQ(first->error().text, "Input/output error (os error 5)");
  EXPECT_FALSE(enumerator.next().has_value());
  // A count of 1 shows the source is not called again after a stream error.
  EXPECT_EQ(reads, 1);
}

// Unlike a stream error, an EntryError step gives an error result and leaves the enumeration
// going, so the next call reaches the following entry. The End step then ends it.
TEST(DirEnum, UnreadableEntryIsReportedAndTheEnumerationGoesOn) {
  const RawDirStep steps[] = {
      {RawDirStep::Kind::EntryError, {"gone", EntryKind::Other}, 2},
      {RawDirStep::Kind::Entry, {"next", EntryKind::Regular}, 0},
      {RawDirStep::Kind::End, {}, 0},
  };
  std::size_t at = 0;
  auto enumerator = DirEnumerator::from_source([&] { return steps[at++]; });
  auto error = enumerator.next();
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->has_value());
  auto entry = enumerator.next();
  ASSERT_TRUE(entry.has_value() && entry->has_value());
  EXPECT_EQ((*entry)->name, "next");
  EXPECT_FALSE(enumerator.next().has_value());
}
