// SPDX-License-Identifier: MIT
// Writing a file that several processes may set up at once, on the disks that lack what a local
// one has: each case runs in a forked child that gets those disks' answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fd.hpp"
#include "platform/file_io.hpp"
#include "support/fixtures.hpp"
#include "support/fs_lacks.hpp"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;

using Accepted = Result<std::optional<std::string>>;

// A content counts when it is not blank, as an identity does.
Accepted not_blank(const fs::path& file) {
  auto content = read_regular_file(file, 1 << 20);
  if (!content || content->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return *content;
}

// Whatever is there is replaced.
Accepted none_counts(const fs::path&) { return std::nullopt; }

TEST(FsLacks, GiveExactlyThoseFileSystemsAnswersAndLeaveTheRestAlone) {
  test::TempDir dir;
  test::write_file(dir / "a", "a");
  // Each check returns 0 when the call answered as that disk would; the child's exit code is
  // the number of the first check that did not.
  const auto answers = [&](unsigned lacks) {
    const auto fails_with = [](int result, int error) { return result < 0 && errno == error; };
    const auto works = [](int result) { return result >= 0; };
    const auto expect = [](bool lacked, bool as_lacked, bool as_usual) {
      return lacked ? as_lacked : as_usual;
    };
    int check = 0;
    {
      ++check;
      const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
      const bool ok = expect(lacks & test::kNoUnnamedFiles, fails_with(fd, EOPNOTSUPP), works(fd));
      if (fd >= 0) ::close(fd);
      if (!ok) return check;
    }
    {
      ++check;
      const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
      if (fd >= 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int linked =
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (dir / "b").c_str(), AT_SYMLINK_FOLLOW);
        ::close(fd);
        if (!expect(lacks & test::kNoProcLinks, fails_with(linked, ENOENT), works(linked))) {
          return check;
        }
      }
    }
    ++check;
    const int hard = ::link((dir / "a").c_str(), (dir / "c").c_str());
    if (!expect(lacks & test::kNoHardLinks, fails_with(hard, EPERM), works(hard))) return check;
    ++check;
    const int hard_at = ::linkat(AT_FDCWD, (dir / "a").c_str(), AT_FDCWD, (dir / "d").c_str(), 0);
    if (!expect(lacks & test::kNoHardLinks, fails_with(hard_at, EPERM), works(hard_at))) {
      return check;
    }
    ++check;
    const int kept =
        ::renameat2(AT_FDCWD, (dir / "a").c_str(), AT_FDCWD, (dir / "e").c_str(), RENAME_NOREPLACE);
    if (!expect(lacks & test::kNoNoReplaceRename, fails_with(kept, EINVAL), works(kept))) {
      return check;
    }
    // What every disk has: a named file, an exclusive creation, a rename that replaces.
    ++check;
    const fs::path from = kept == 0 ? dir / "e" : dir / "a";
    const int fd = ::open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return check;
    ::close(fd);
    ++check;
    if (::rename(from.c_str(), (dir / "a").c_str()) != 0) return check;
    return 0;
  };
  for (const test::DiskKind& kind : test::kDiskKinds) {
    for (const char* left : {"b", "c", "d", "e", "f"}) fs::remove(dir / left);
    EXPECT_EQ(
        test::exit_code_of(test::fork_lacking(kind.lacks, [&] { return answers(kind.lacks); })), 0)
        << kind.name;
  }
}

TEST(SettleFile, PublishesWhereNothingIsKeepsWhatCountsAndReplacesWhatDoesNot) {
  for (const test::DiskKind& kind : test::kDiskKinds) {
    test::TempDir dir;
    const fs::path file = dir / "id";
    const pid_t child = test::fork_lacking(kind.lacks, [&] {
      if (settle_file(file, "first", not_blank) != "first") return 1;
      if (test::names_in(dir.path()) != std::vector<std::string>{"id"}) return 2;
      if (settle_file(file, "second", not_blank) != "first") return 3;
      if (test::read_file(file) != "first") return 4;
      test::write_file(file, " \n");
      if (settle_file(file, "third", not_blank) != "third") return 5;
      if (test::read_file(file) != "third") return 6;
      if (test::names_in(dir.path()) != std::vector<std::string>{"id"}) return 7;
      // A file that cannot be read may be a good one: the call fails and leaves it.
      const auto unreadable = settle_file(file, "fourth", [](const fs::path&) -> Accepted {
        return std::unexpected(AppError::system(EIO));
      });
      if (unreadable || unreadable.error().text != "Input/output error (os error 5)") return 8;
      if (test::read_file(file) != "third") return 9;
      if (test::names_in(dir.path()) != std::vector<std::string>{"id"}) return 10;
      return 0;
    });
    EXPECT_EQ(test::exit_code_of(child), 0) << kind.name;
  }
}

// Two processes that find nothing at the name at the same moment: both end with the content of
// whichever got there first, which is what the file holds. From a blank file, the same.
TEST(SettleFile, TwoProcessesAtOnceAgreeOnOneContent) {
  constexpr int kRounds = 25;
  // A slow disk's flushes must not make a round fail on the wait for the folder's lock.
  test::ScopedFolderLockWait wait(std::chrono::minutes(2));
  for (const test::DiskKind& kind : test::kDiskKinds) {
    for (const bool from_blank : {false, true}) {
      for (int round = 0; round < kRounds; ++round) {
        const std::string label = std::string(kind.name) + (from_blank ? ", from blank" : "") +
                                  ", round " + std::to_string(round);
        test::TempDir dir;
        const fs::path file = dir / "id";
        if (from_blank) test::write_file(file, "");
        const std::vector<std::optional<std::string>> settled =
            test::at_once(2, kind.lacks, [&](int w) -> std::optional<std::string> {
              const auto content =
                  settle_file(file, std::string(30 + w, static_cast<char>('a' + w)), not_blank);
              if (!content) return std::nullopt;
              return *content;
            });
        ASSERT_TRUE(settled[0].has_value()) << label;
        ASSERT_TRUE(settled[1].has_value()) << label;
        ASSERT_EQ(*settled[1], *settled[0]) << label;
        ASSERT_EQ(test::read_file(file), *settled[0]) << label;
        ASSERT_EQ(test::names_in(dir.path()), std::vector<std::string>{"id"}) << label;
      }
    }
  }
}

// From at once to 3 ms into the writes, in steps that do not divide a write's length.
std::chrono::microseconds delay_of(int round) {
  return std::chrono::microseconds(round * 97 % 3000);
}

// A writer killed at any moment leaves nothing, or one content whole; the next call cleans up
// after it. Its writes take turns: one publishes where nothing is, the next replaces what the
// one before wrote. Only where the name must be held by an empty file first can that file be
// left.
TEST(SettleFile, AWriterKilledAtAnyMomentLeavesNoPartOfAContent) {
  const std::string contents[] = {std::string(64 * 1024, 'a'), std::string(3000, 'b')};
  constexpr int kRounds = 30;
  for (const test::DiskKind& kind : test::kDiskKinds) {
    const bool may_leave_empty = (kind.lacks & test::kNoNoReplaceRename) != 0;
    test::TempDir dir;
    const fs::path file = dir / "id";
    for (int round = 0; round < kRounds; ++round) {
      const std::string label = std::string(kind.name) + ", round " + std::to_string(round);
      ASSERT_TRUE(test::kill_amid_writes(kind.lacks, delay_of(round), [&](unsigned i) {
        if (i % 2 == 0) {
          (void)::unlink(file.c_str());
          return settle_file(file, contents[0], not_blank).has_value();
        }
        return settle_file(file, contents[1], none_counts).has_value();
      })) << label;
      const std::optional<std::string> content = test::read_file(file);
      const bool whole = content == contents[0] || content == contents[1];
      const bool allowed = !content || whole || (may_leave_empty && content->empty());
      ASSERT_TRUE(allowed) << label << ": " << content->size() << " bytes";
      const pid_t next = test::fork_lacking(kind.lacks, [&] {
        const auto settled = settle_file(file, contents[0], not_blank);
        if (!settled || test::read_file(file) != *settled) return 1;
        if (whole && *settled != *content) return 2;
        return test::names_in(dir.path()) == std::vector<std::string>{"id"} ? 0 : 3;
      });
      ASSERT_EQ(test::exit_code_of(next), 0) << label;
    }
  }
}

// Another process that holds the folder (stopped in the middle of its write) holds a repair for
// the wait and no longer: the call fails, and the file is left as it was.
TEST(SettleFile, AFolderHeldElsewhereFailsTheRepairAfterTheWait) {
  test::TempDir dir;
  const fs::path file = dir / "id";
  test::write_file(file, " ");
  OwnedFd held(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  test::ScopedFolderLockWait wait(std::chrono::milliseconds(200));
  const auto started = std::chrono::steady_clock::now();
  const auto settled = settle_file(file, "new", not_blank);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(settled.has_value());
  EXPECT_EQ(settled.error().text, "Resource temporarily unavailable (os error 11)");
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_EQ(test::read_file(file), " ");
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"id"});

  // Once the other process lets go, the repair goes through.
  held.reset();
  EXPECT_EQ(settle_file(file, "new", not_blank), "new");
}

}  // namespace
}  // namespace rk::platform
