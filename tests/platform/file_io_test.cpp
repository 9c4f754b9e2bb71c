// SPDX-License-Identifier: MIT
#include "platform/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.hpp"
#include "support/pipe_guard.hpp"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 30;

TEST(FileIo, FreshWriteReplacesWhatWasThereAndReadGetsItAllBack) {
  test::TempDir dir;
  const auto file = dir / "f";
  ASSERT_TRUE(write_fresh_file(file, "a longer first content"));
  ASSERT_TRUE(write_fresh_file(file, "short"));
  EXPECT_EQ(read_regular_file(file, kNoLimit).value(), "short");

  std::string big(200000, 'x');
  big[123456] = '\0';
  ASSERT_TRUE(write_fresh_file(file, big));
  EXPECT_EQ(read_regular_file(file, kNoLimit).value(), big);

  ASSERT_TRUE(write_fresh_file(file, ""));
  EXPECT_EQ(read_regular_file(file, kNoLimit).value(), "");
}

TEST(FileIo, FreshWriteRemovesALinkInsteadOfWritingThroughIt) {
  test::TempDir dir;
  test::write_file(dir / "target", "keep me");
  fs::create_symlink(dir / "target", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  ASSERT_TRUE(write_fresh_file(dir / "link", "new"));
  ASSERT_TRUE(write_fresh_file(dir / "pipe", "new"));
  EXPECT_EQ(test::read_file(dir / "target"), "keep me");
  for (const char* name : {"link", "pipe"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
    EXPECT_EQ(test::read_file(dir / name), "new") << name;
  }
}

TEST(FileIo, ReadRefusesAnythingButARegularFileAtOnce) {
  test::TempDir dir;
  const auto pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink("pipe", dir / "pipe-link");
  const std::pair<fs::path, const char*> cases[] = {
      {pipe, "not a regular file (named pipe)"},
      {dir / "pipe-link", "not a regular file (named pipe)"},
      {dir / "zero", "not a regular file (character device)"},
  };
  for (const auto& [path, text] : cases) {
    const auto result = test::run_past_pipe(pipe, [&] { return read_regular_file(path, 1 << 20); });
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_EQ(result.error().text, text) << path;
  }
}

TEST(FileIo, ReadIsBoundedBySize) {
  test::TempDir dir;
  test::write_file(dir / "f", "12345");
  EXPECT_EQ(read_regular_file(dir / "f", 5).value(), "12345");
  EXPECT_EQ(read_regular_file(dir / "f", 4).error().text, "file too large (more than 4 bytes)");
  // A sparse file: refused from its size, without reading a byte.
  const auto huge = dir / "huge";
  test::write_file(huge, "");
  fs::resize_file(huge, std::uint64_t{1} << 33);
  EXPECT_EQ(read_regular_file(huge, 1000).error().text, "file too large (more than 1000 bytes)");
}

TEST(FileIo, ReplaceSwapsInANewFileAndLeavesNoTemporary) {
  test::TempDir dir;
  const auto file = dir / "id";
  const auto temp = dir / "id.tmp";
  ASSERT_TRUE(replace_file(file, temp, "first"));
  EXPECT_EQ(test::read_file(file), "first");

  // The old file is never written: a reader that has it open (here a second name for it)
  // still sees the old content whole.
  ASSERT_EQ(::link(file.c_str(), (dir / "old").c_str()), 0);
  test::write_file(temp, "left by a killed run");
  ASSERT_TRUE(replace_file(file, temp, "second"));
  EXPECT_EQ(test::read_file(file), "second");
  EXPECT_EQ(test::read_file(dir / "old"), "first");
  EXPECT_FALSE(fs::exists(temp));

  // A link at the name is replaced, not written through.
  test::write_file(dir / "target", "");
  fs::create_symlink(dir / "target", dir / "linked");
  ASSERT_TRUE(replace_file(dir / "linked", temp, "third"));
  EXPECT_FALSE(fs::is_symlink(dir / "linked"));
  EXPECT_EQ(test::read_file(dir / "target"), "");
}

TEST(FileIo, EachStepOfAReplaceLeavesTheOldOrTheNewContentWhole) {
  struct Stop {};
  const struct {
    ReplaceStep step;
    const char* content;
    bool temp_left;
  } cases[] = {
      {ReplaceStep::TempWritten, "old", true},
      {ReplaceStep::TempSynced, "old", true},
      {ReplaceStep::Renamed, "new", false},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto file = dir / "id";
    const auto temp = dir / "id.tmp";
    test::write_file(file, "old");
    // Stopping at a step is what a crash there leaves behind.
    EXPECT_THROW((void)replace_file(file, temp, "new",
                                    [&](ReplaceStep done) {
                                      if (done == c.step) throw Stop{};
                                    }),
                 Stop);
    EXPECT_EQ(test::read_file(file), c.content);
    EXPECT_EQ(fs::exists(temp), c.temp_left);
    if (c.temp_left) {
      EXPECT_EQ(test::read_file(temp), "new");
    }
  }
}

TEST(FileIo, FailuresCarryTheSystemErrorText) {
  test::TempDir dir;
  fs::create_directory(dir / "sub");
  EXPECT_EQ(read_regular_file(dir / "missing", kNoLimit).error().text,
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_regular_file(dir / "sub", kNoLimit).error().text, "Is a directory (os error 21)");
  EXPECT_EQ(write_fresh_file(dir / "sub", "x").error().text, "File exists (os error 17)");
  EXPECT_EQ(write_fresh_file(dir / "no/such/dir/f", "x").error().text,
            "No such file or directory (os error 2)");
  // A directory in the way of the rename: the old one stays and the temporary goes.
  EXPECT_EQ(replace_file(dir / "sub", dir / "tmp", "x").error().text,
            "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_FALSE(fs::exists(dir / "tmp"));
  EXPECT_EQ(remove_file(dir / "missing").error().text, "No such file or directory (os error 2)");
  EXPECT_EQ(remove_file(dir / "sub").error().text, "Is a directory (os error 21)");
}

TEST(FileIo, RemoveDeletesTheFile) {
  test::TempDir dir;
  test::write_file(dir / "f", "x");
  ASSERT_TRUE(remove_file(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "f"));
}

TEST(FileIo, DirectoriesAreCreatedWithTheMissingOnesAboveThem) {
  test::TempDir dir;
  ASSERT_TRUE(make_directories(dir / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_TRUE(make_directories(dir / "a" / "b"));  // there already
  test::write_file(dir / "file", "x");
  for (const fs::path& blocked : {dir / "file", dir / "file" / "below"}) {
    const auto made = make_directories(blocked);
    ASSERT_FALSE(made.has_value()) << blocked;
    EXPECT_EQ(made.error().text, "Not a directory (os error 20)") << blocked;
  }
}

TEST(FileIo, ReadOnlyDirectoryAndUnreadableFileAreRefused) {
  if (!test::without_dac_override()) return;
  test::TempDir dir;
  test::write_file(dir / "secret", "x");
  ::chmod((dir / "secret").c_str(), 0);
  ::chmod(dir.path().c_str(), 0555);
  EXPECT_EQ(write_fresh_file(dir / "new", "x").error().text, "Permission denied (os error 13)");
  EXPECT_EQ(replace_file(dir / "new", dir / "new.tmp", "x").error().text,
            "Permission denied (os error 13)");
  EXPECT_EQ(read_regular_file(dir / "secret", kNoLimit).error().text,
            "Permission denied (os error 13)");
  EXPECT_EQ(make_directories(dir / "sub" / "logs").error().text, "Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(dir / "new"));
}

}  // namespace
}  // namespace rk::platform
