// SPDX-License-Identifier: MIT
#include "platform/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/fixtures.hpp"

namespace rk::platform {
namespace {

TEST(FileIo, WriteCreatesThenTruncatesAndReadGetsItAllBack) {
  test::TempDir dir;
  const auto file = dir / "f";
  ASSERT_TRUE(write_file(file, "a longer first content"));
  ASSERT_TRUE(write_file(file, "short"));
  EXPECT_EQ(read_file(file).value(), "short");

  std::string big(200000, 'x');
  big[123456] = '\0';
  ASSERT_TRUE(write_file(file, big));
  EXPECT_EQ(read_file(file).value(), big);

  ASSERT_TRUE(write_file(file, ""));
  EXPECT_EQ(read_file(file).value(), "");
}

TEST(FileIo, FailuresCarryTheSystemErrorText) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(read_file(dir / "missing").error().text, "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir / "sub").error().text, "Is a directory (os error 21)");
  EXPECT_EQ(write_file(dir / "sub", "x").error().text, "Is a directory (os error 21)");
  EXPECT_EQ(write_file(dir / "no/such/dir/f", "x").error().text,
            "No such file or directory (os error 2)");
  EXPECT_EQ(remove_file(dir / "missing").error().text, "No such file or directory (os error 2)");
  EXPECT_EQ(remove_file(dir / "sub").error().text, "Is a directory (os error 21)");
}

TEST(FileIo, RemoveDeletesTheFile) {
  test::TempDir dir;
  test::write_file(dir / "f", "x");
  ASSERT_TRUE(remove_file(dir / "f"));
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
}

TEST(FileIo, ReadOnlyDirectoryAndUnreadableFileAreRefused) {
  if (!test::without_dac_override()) return;
  test::TempDir dir;
  test::write_file(dir / "secret", "x");
  ::chmod((dir / "secret").c_str(), 0);
  ::chmod(dir.path().c_str(), 0555);
  EXPECT_EQ(write_file(dir / "new", "x").error().text, "Permission denied (os error 13)");
  EXPECT_EQ(read_file(dir / "secret").error().text, "Permission denied (os error 13)");
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

}  // namespace
}  // namespace rk::platform
