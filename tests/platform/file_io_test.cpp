// SPDX-License-Identifier: MIT
#include "platform/file_io.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/fd.hpp"
#include "support/fixtures.hpp"
#include "support/pipe_guard.hpp"

// Armed by a test: the next close of this program closes the descriptor and then reports EINTR,
// as Linux does when a signal arrives during a network file system's flush.
std::atomic<bool> g_interrupt_next_close{false};

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static const auto real_close = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
  const int closed = real_close(fd);
  if (closed == 0 && g_interrupt_next_close.exchange(false)) {
    errno = EINTR;
    return -1;
  }
  return closed;
}

namespace rk::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 30;

// Whatever is at the name is replaced.
Result<std::optional<std::string>> none_counts(const fs::path&) { return std::nullopt; }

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

// What killed writers left is removed; what a live writer holds, or what is not a temporary of
// that file, stays.
TEST(FileIo, LeftTemporariesGoUnlessAWriterHoldsThem) {
  test::TempDir dir;
  const char* left[] = {"id.tmp-0123456789abcdef", "id.tmp-fedcba9876543210"};
  const char* kept[] = {"id.tmp-0123456789ABCDEF", "id.tmp-0123", "id.tmp",
                        "other.tmp-0123456789abcdef", "id.tmp-0123456789abcdef0"};
  for (const char* name : left) test::write_file(dir / name, "half");
  for (const char* name : kept) test::write_file(dir / name, "x");
  const std::string held = "id.tmp-00000000000000ff";
  test::write_file(dir / held, "being written");
  OwnedFd writer(::open((dir / held).c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  fs::create_directory(dir / "id.tmp-aaaaaaaaaaaaaaaa");
  fs::create_symlink("id", dir / "id.tmp-bbbbbbbbbbbbbbbb");

  remove_abandoned_temporaries(dir / "id");
  std::vector<std::string> expected = {held, "id.tmp-aaaaaaaaaaaaaaaa", "id.tmp-bbbbbbbbbbbbbbbb"};
  expected.insert(expected.end(), std::begin(kept), std::end(kept));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::names_in(dir.path()), expected);
  EXPECT_EQ(test::read_file(dir / held), "being written");
}

// Two processes replacing one file at the same time (the window and browser mode on one folder,
// each taking the other's file for a broken one): their temporaries are there at once, every
// replace succeeds, and a reader only ever sees one of the contents whole.
TEST(FileIo, TwoWritersOnOneFileNeverMeetInTheirTemporaries) {
  test::TempDir dir;
  const auto file = dir / "id";
  const std::string contents[] = {std::string(64 * 1024, 'a'), std::string(48 * 1024, 'b')};
  ASSERT_TRUE(settle_file(file, contents[0], none_counts));
  // A slow disk's flushes must not make a replace fail on the wait for the folder's lock.
  test::ScopedFolderLockWait wait(std::chrono::minutes(2));
  constexpr int kWrites = 200;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      for (int i = 0; i < kWrites; ++i) {
        if (!settle_file(file, contents[w], none_counts)) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  // Each writer is waited for by its own pid: the test program may have other children, and
  // a writer is signalled only while it is known to be unreaped.
  bool running[2] = {true, true};
  int failed = 0;
  std::size_t torn = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (running[0] || running[1]) {
    const std::optional<std::string> content = test::read_file(file);
    if (content != contents[0] && content != contents[1]) ++torn;
    for (int w = 0; w < 2; ++w) {
      if (!running[w]) continue;
      int status = 0;
      const pid_t ended = ::waitpid(writers[w], &status, WNOHANG);
      if (ended == writers[w]) {
        running[w] = false;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
      } else if (ended < 0 && errno != EINTR) {
        running[w] = false;  // no longer ours to wait for or signal
        ++failed;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      for (int w = 0; w < 2; ++w) {
        if (!running[w]) continue;
        ::kill(writers[w], SIGKILL);
        while (::waitpid(writers[w], nullptr, 0) < 0 && errno == EINTR) {
        }
      }
      FAIL() << "the writers did not finish";
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0U);
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"id"});
}

// Linux has released a descriptor when close reports EINTR; the write has been made.
TEST(FileIo, AnInterruptedCloseIsAFinishedWrite) {
  test::TempDir dir;
  g_interrupt_next_close = true;
  EXPECT_TRUE(write_fresh_file(dir / "fresh", "x"));
  EXPECT_FALSE(g_interrupt_next_close);
  // A replacement's temporary is closed and checked before its rename.
  test::write_file(dir / "replaced", "x");
  g_interrupt_next_close = true;
  EXPECT_TRUE(settle_file(dir / "replaced", "y", none_counts));
  EXPECT_FALSE(g_interrupt_next_close);
  EXPECT_EQ(test::read_file(dir / "fresh"), "x");
  EXPECT_EQ(test::read_file(dir / "replaced"), "y");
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
  EXPECT_EQ(settle_file(dir / "sub", "x", none_counts).error().text,
            "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"sub"});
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
  EXPECT_EQ(settle_file(dir / "new", "x", none_counts).error().text,
            "Permission denied (os error 13)");
  EXPECT_EQ(read_regular_file(dir / "secret", kNoLimit).error().text,
            "Permission denied (os error 13)");
  EXPECT_EQ(make_directories(dir / "sub" / "logs").error().text, "Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(dir / "new"));
}

}  // namespace
}  // namespace rk::platform
