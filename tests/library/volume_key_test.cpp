// SPDX-License-Identifier: MIT
#include "library/volume_key.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fd.hpp"
#include "platform/process.hpp"
#include "support/fixtures.hpp"
#include "support/fs_lacks.hpp"
#include "support/pipe_guard.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;

// The names this program keeps in a user's folder, as folders written by earlier runs hold them.
constexpr const char* kIdentityName = ".reelkeeper.volume-id";
constexpr const char* kProbeName = ".rk.__probe__";
// Where earlier versions wrote the identity before the rename.
constexpr const char* kOldTempName = ".reelkeeper.volume-id.tmp";

const std::regex kUuidKey(
    "custom:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
// What the cmd stand-in prints for drive C.
const std::regex kSerialKey("win:C:[0-9A-F]{4}-[0-9A-F]{4}");

TEST(DriveLetter, FromALeadingDrivePrefixElseC) {
  struct Case {
    const char* path;
    char letter;
  };
  const Case cases[] = {
      {"D:\\Videos", 'D'}, {"d:/Videos", 'D'},      {"z:", 'Z'},           {"/data/Videos", 'C'},
      {"Videos", 'C'},     {"\\\\srv\\share", 'C'}, {"\\\\?\\D:\\x", 'C'}, {"1:/x", 'C'},
      {"", 'C'},           {"é:/x", 'C'},
  };
  for (const Case& c : cases) EXPECT_EQ(drive_letter_of(c.path), c.letter) << c.path;
}

TEST(SerialFromVolOutput, TakesTheLastHexPieceOfTheFirstSerialLineThatHasOne) {
  struct Case {
    const char* output;
    const char* serial;
  };
  const Case cases[] = {
      {" Volume in drive C has no label.\r\n Volume Serial Number is 1A2B-3C4D\r\n", "1A2B-3C4D"},
      {" Volume in drive C is Data\n Volume Serial Number is 1a2b-3c4d\n", "1a2b-3c4d"},
      {"SERIAL: 00ff", "00ff"},
      {" Volume in drive C has no label.\r\n", "UNKNOWN"},
      {"", "UNKNOWN"},
      {"Serial number unavailable\r\nserial is 9ABC-DEF0 (primary)\r\n", "9ABC-DEF0"},
      // An earlier candidate wins as soon as one of its pieces is hexadecimal.
      {" Volume in drive C is Serial Disk A\r\n Volume Serial Number is 1234-5678\r\n", "A"},
      {"serial - x\n", "-"},
      {"Serial\u3000BEEF\u3000zz\n", "BEEF"},
      {"serial: G123\n", "UNKNOWN"},
      {"serial \xff 12AB\n", "12AB"},
  };
  for (const Case& c : cases) EXPECT_EQ(serial_from_vol_output(c.output), c.serial) << c.output;
}

class VolumeKey : public ::testing::Test {
 protected:
  fs::path id_file() const { return dir / kIdentityName; }

  test::TempDir dir;
  test::TempDir stubs;
  // The cmd stand-in built beside the executable, found like any program.
  test::ScopedEnv path{"PATH", test::stub_path(RK_BIN_DIR)};
};

TEST_F(VolumeKey, UsesTheTrimmedIdentityFile) {
  test::write_file(id_file(), "  abc \r\n");
  EXPECT_EQ(volume_key(dir.path()).value(), "custom:abc");
  EXPECT_EQ(test::read_file(id_file()), "  abc \r\n");
}

TEST_F(VolumeKey, KeepsAByteOrderMark) {
  test::write_file(id_file(),
                   "\xEF\xBB\xBF"
                   "abc\n");
  EXPECT_EQ(volume_key(dir.path()).value(),
            "custom:\xEF\xBB\xBF"
            "abc");
}

TEST_F(VolumeKey, WritesANewIdentityIntoAWritableFolderOnce) {
  const std::string key = volume_key(dir.path()).value();
  EXPECT_TRUE(std::regex_match(key, kUuidKey)) << key;
  const std::optional<std::string> written = test::read_file(id_file());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->size(), 36U);
  EXPECT_EQ("custom:" + *written, key);
  EXPECT_FALSE(fs::exists(dir / kProbeName));

  EXPECT_EQ(volume_key(dir.path()).value(), key);
  EXPECT_EQ(test::read_file(id_file()), written);
}

TEST_F(VolumeKey, ReplacesAnIdentityThatIsBlankOrNotUtf8) {
  for (const char* content : {"", " \t\r\n\u3000", "bad\xff"}) {
    test::write_file(id_file(), content);
    const std::string key = volume_key(dir.path()).value();
    EXPECT_TRUE(std::regex_match(key, kUuidKey)) << key;
    EXPECT_EQ("custom:" + test::read_file(id_file()).value(), key);
  }
}

TEST_F(VolumeKey, IdentityThatIsNoRegularFileOrTooBigIsNoneAndIsReplaced) {
  const auto pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const struct {
    std::function<void()> setup;
    fs::path pipe;  // the one a read would wait on
  } cases[] = {
      {[&] { ASSERT_EQ(::mkfifo(id_file().c_str(), 0644), 0); }, id_file()},
      {[&] { fs::create_symlink("pipe", id_file()); }, pipe},
      {[&] { fs::create_symlink("/dev/zero", id_file()); }, pipe},
      {[&] { test::write_file(id_file(), std::string(64 * 1024 + 1, 'a')); }, pipe},
  };
  for (const auto& c : cases) {
    fs::remove(id_file());
    c.setup();
    const std::string key =
        test::run_past_pipe(c.pipe, [&] { return volume_key(dir.path()); }).value();
    EXPECT_TRUE(std::regex_match(key, kUuidKey)) << key;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(id_file())));
    EXPECT_EQ("custom:" + test::read_file(id_file()).value(), key);
  }
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
}

// What a run killed between its writes leaves behind, and the call after it: the identity
// that reached the disk whole is kept, nothing else counts, and no file is left over.
TEST_F(VolumeKey, CallAfterAKilledWriteKeepsWhatWasWrittenAndCleansUp) {
  const std::string killed_writers_temp = std::string(kIdentityName) + ".tmp-0123456789abcdef";
  const struct {
    const char* label;
    std::function<void(const fs::path&)> leave;
    const char* key;  // nullptr: a new identity
  } cases[] = {
      {"killed after writing the probe",
       [](const fs::path& f) { test::write_file(f / kProbeName, "probe"); }, nullptr},
      {"killed while writing a temporary",
       [&](const fs::path& f) { test::write_file(f / killed_writers_temp, "written-"); }, nullptr},
      {"killed before the rename, beside an empty identity",
       [&](const fs::path& f) {
         test::write_file(f / kIdentityName, "");
         test::write_file(f / killed_writers_temp, "written-id");
       },
       nullptr},
      {"an earlier version killed while writing its temporary",
       [](const fs::path& f) { test::write_file(f / kOldTempName, "written-"); }, nullptr},
      {"leftovers beside an identity",
       [](const fs::path& f) {
         test::write_file(f / kIdentityName, "abc");
         test::write_file(f / kProbeName, "probe");
         test::write_file(f / kOldTempName, "");
       },
       "custom:abc"},
  };
  for (const auto& c : cases) {
    test::TempDir folder;
    c.leave(folder.path());
    const std::string key = volume_key(folder.path()).value();
    remove_volume_leftovers(folder.path(), key);
    if (c.key != nullptr) {
      EXPECT_EQ(key, c.key) << c.label;
    } else {
      EXPECT_TRUE(std::regex_match(key, kUuidKey)) << c.label << ": " << key;
      EXPECT_EQ("custom:" + test::read_file(folder / kIdentityName).value(), key) << c.label;
    }
    EXPECT_EQ(test::names_in(folder.path()), std::vector<std::string>{kIdentityName}) << c.label;
  }
}

// Two processes asking for the key of one new folder at the same moment (the window and browser
// mode, two browser-mode servers): both get the one identity that the folder keeps from then on,
// on every kind of disk, and also where a blank identity file is there to be replaced.
TEST_F(VolumeKey, TwoProcessesAskingAtOnceGetTheOneIdentityTheFolderKeeps) {
  struct Run {
    test::DiskKind kind;
    bool from_blank;
    int rounds;
  };
  std::vector<Run> runs = {{test::kDiskKinds[0], false, 200}};
  for (const test::DiskKind& kind : test::kDiskKinds) {
    if (kind.lacks != 0) runs.push_back({kind, false, 25});
    runs.push_back({kind, true, 25});
  }
  // A slow disk's flushes must not make a round fail on the wait for the folder's lock.
  test::ScopedFolderLockWait wait(std::chrono::minutes(2));
  for (const Run& run : runs) {
    for (int round = 0; round < run.rounds; ++round) {
      const std::string label = std::string(run.kind.name) + (run.from_blank ? ", blank" : "") +
                                ", round " + std::to_string(round);
      test::TempDir folder;
      if (run.from_blank) test::write_file(folder / kIdentityName, "\n");
      const std::vector<std::optional<std::string>> keys =
          test::at_once(2, run.kind.lacks, [&](int) -> std::optional<std::string> {
            const Result<std::string> key = volume_key(folder.path());
            if (!key) return std::nullopt;
            return *key;
          });
      const std::optional<std::string> identity = test::read_file(folder / kIdentityName);
      ASSERT_TRUE(identity.has_value()) << label;
      ASSERT_TRUE(keys[0].has_value() && keys[1].has_value()) << label;
      ASSERT_TRUE(std::regex_match(*keys[0], kUuidKey)) << label << ": " << *keys[0];
      ASSERT_EQ(*keys[0], "custom:" + *identity) << label;
      ASSERT_EQ(*keys[1], *keys[0]) << label;
      ASSERT_EQ(test::names_in(folder.path()), std::vector<std::string>{kIdentityName}) << label;
    }
  }
}

// A writer killed before its rename leaves its temporary; the cleanup after a call that finds the
// identity removes it, unless another writer still holds it. It lists the folder once in a run:
// what is left there later waits for the next run.
TEST_F(VolumeKey, LeftoversGoOnceARunUnlessAWriterHoldsThem) {
  test::write_file(id_file(), "abc");
  const std::string left = std::string(kIdentityName) + ".tmp-0123456789abcdef";
  const std::string held = std::string(kIdentityName) + ".tmp-fedcba9876543210";
  test::write_file(dir / left, "half");
  test::write_file(dir / held, "being written");
  platform::OwnedFd writer(::open((dir / held).c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  const std::string key = volume_key(dir.path()).value();
  EXPECT_EQ(key, "custom:abc");
  // Nothing goes on a serial key: the folder has not been shown to keep its identity.
  remove_volume_leftovers(dir.path(), "win:C:UNKNOWN");
  EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{kIdentityName, left, held}));
  remove_volume_leftovers(dir.path(), key);
  EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{kIdentityName, held}));

  test::write_file(dir / left, "half");
  test::write_file(dir / kProbeName, "probe");
  EXPECT_EQ(volume_key(dir.path()).value(), key);
  remove_volume_leftovers(dir.path(), key);
  EXPECT_EQ(test::names_in(dir.path()),
            (std::vector<std::string>{kIdentityName, left, held, kProbeName}));
}

// Two users of one shared folder, each with a umask that keeps their files to themselves. The
// first one's identity, which the second cannot read, is never replaced, so neither user's key
// changes from one call to the next; the second one's calls say why they take the serial key.
TEST_F(VolumeKey, AnIdentityThatCannotBeReadIsNeverReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming two users needs root";
  // The cmd stand-in, where both users can run it.
  test::write_stub_program(stubs.path(), "cmd", "echo 'Volume Serial Number is 0BAD-F00D'");
  test::ScopedEnv stub_path{"PATH", test::stub_path(stubs.path())};
  ASSERT_EQ(::chmod(stubs.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  struct Call {
    std::optional<std::string> key;
    std::string err;
  };
  // A call as `uid`, with its key and what it wrote to standard error.
  const auto call_as = [](uid_t uid, const fs::path& folder) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return Call{};
    platform::OwnedFd out_read(out[0]), out_write(out[1]), err_read(err[0]), err_write(err[1]);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::dup2(err_write.get(), STDERR_FILENO) < 0 || ::setgroups(0, nullptr) != 0 ||
          ::setgid(uid) != 0 || ::setuid(uid) != 0) {
        ::_exit(10);
      }
      ::umask(077);
      const Result<std::string> key = volume_key(folder);
      if (!key) ::_exit(11);
      ::_exit(::write(out_write.get(), key->data(), key->size()) ==
                      static_cast<ssize_t>(key->size())
                  ? 0
                  : 12);
    }
    out_write.reset();
    err_write.reset();
    Call call;
    std::string key;
    const std::pair<int, std::string*> streams[] = {{out_read.get(), &key},
                                                    {err_read.get(), &call.err}};
    for (const auto& [fd, text] : streams) {
      char buffer[512];
      ssize_t got = 0;
      while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text->append(buffer, static_cast<std::size_t>(got));
      }
    }
    if (child > 0 && test::exit_code_of(child) == 0) call.key = key;
    return call;
  };
  constexpr uid_t kFirst = 61001;
  constexpr uid_t kSecond = 61002;
  for (const mode_t mode : {mode_t{0777}, mode_t{01777}}) {
    SCOPED_TRACE(mode == 0777 ? "a shared folder" : "a sticky shared folder");
    const fs::path folder = dir / (mode == 0777 ? "shared" : "sticky");
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);

    const Call first = call_as(kFirst, folder);
    ASSERT_TRUE(first.key.has_value());
    EXPECT_TRUE(std::regex_match(*first.key, kUuidKey)) << *first.key;
    EXPECT_EQ(first.err, "");
    struct stat written {};
    ASSERT_EQ(::stat((folder / kIdentityName).c_str(), &written), 0);
    EXPECT_EQ(written.st_uid, kFirst);
    const std::optional<std::string> identity = test::read_file(folder / kIdentityName);
    for (int round = 0; round < 3; ++round) {
      const Call second = call_as(kSecond, folder);
      EXPECT_EQ(second.key, "win:C:0BAD-F00D") << round;
      EXPECT_EQ(second.err, "读取卷ID文件失败: Permission denied (os error 13)\n") << round;
      const Call again = call_as(kFirst, folder);
      EXPECT_EQ(again.key, first.key) << round;
      EXPECT_EQ(again.err, "") << round;
    }
    struct stat now {};
    ASSERT_EQ(::stat((folder / kIdentityName).c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, written.st_ino);
    EXPECT_EQ(test::read_file(folder / kIdentityName), identity);
    EXPECT_EQ(test::names_in(folder), std::vector<std::string>{kIdentityName});
  }
}

// A full disk takes the probe's file and refuses its content: the file goes all the same, and
// the serial key follows without a word, as for a folder that may not be written.
TEST_F(VolumeKey, AFullDiskLeavesNothingOfTheProbe) {
  for (const char* identity : {static_cast<const char*>(nullptr), " "}) {
    SCOPED_TRACE(identity == nullptr ? "no identity" : "a blank identity");
    test::TempDir folder;
    if (identity != nullptr) test::write_file(folder / kIdentityName, identity);
    const std::vector<std::optional<std::string>> keys =
        test::at_once(1, test::kNoSpace, [&](int) -> std::optional<std::string> {
          const Result<std::string> key = volume_key(folder.path());
          if (!key) return std::nullopt;
          return *key;
        });
    ASSERT_TRUE(keys[0].has_value());
    EXPECT_TRUE(std::regex_match(*keys[0], kSerialKey)) << *keys[0];
    EXPECT_EQ(test::names_in(folder.path()), identity == nullptr
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{kIdentityName});
  }
}

// Another process publishes while this one waits past the bound for the folder's lock (held by
// a third, stopped one): the key is what was published, not the serial one, so the folder does
// not get two keys.
TEST_F(VolumeKey, AWaitThatTimesOutTakesWhatWasPublishedMeanwhile) {
  test::write_file(id_file(), " ");
  platform::OwnedFd held(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  test::ScopedFolderLockWait wait(std::chrono::milliseconds(600));
  std::thread publisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    test::write_file(dir / "published", "theirs");
    fs::rename(dir / "published", id_file());
  });
  testing::internal::CaptureStderr();
  const Result<std::string> key = volume_key(dir.path());
  const std::string err = testing::internal::GetCapturedStderr();
  publisher.join();
  EXPECT_EQ(key.value(), "custom:theirs");
  EXPECT_EQ(err, "");
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{kIdentityName});
}

// A process that holds the folder for longer than the wait (stopped in the middle of its write)
// makes the write fail: the serial path follows, and the blank identity stays as it was.
TEST_F(VolumeKey, AFolderHeldElsewhereForTooLongGivesTheSerialKey) {
  test::write_file(id_file(), " ");
  platform::OwnedFd held(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  test::ScopedFolderLockWait wait(std::chrono::milliseconds(200));
  testing::internal::CaptureStderr();
  const Result<std::string> key = volume_key(dir.path());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(key.has_value());
  EXPECT_TRUE(std::regex_match(*key, kSerialKey)) << *key;
  EXPECT_EQ(err, "写入卷ID文件失败: Resource temporarily unavailable (os error 11)\n");
  EXPECT_EQ(test::read_file(id_file()), " ");
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{kIdentityName});
}

TEST_F(VolumeKey, DirectoryInPlaceOfTheIdentityFileFallsBackToTheSerial) {
  fs::create_directory(id_file());
  testing::internal::CaptureStderr();
  const Result<std::string> key = volume_key(dir.path());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(key.has_value());
  EXPECT_TRUE(std::regex_match(*key, kSerialKey)) << *key;
  EXPECT_EQ(err, "写入卷ID文件失败: Is a directory (os error 21)\n");
  EXPECT_FALSE(fs::exists(dir / kProbeName));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(VolumeKey, MissingFolderUsesTheSerialOfItsDrive) {
  const std::string key = volume_key(dir / "missing").value();
  EXPECT_TRUE(std::regex_match(key, kSerialKey)) << key;
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // A drive other than C does not exist for the stand-in: it exits non-zero.
  EXPECT_EQ(volume_key("d:/no/such/folder").value(), "win:D:UNKNOWN");
}

TEST_F(VolumeKey, ReadOnlyFolderUsesTheSerialAndCreatesNothing) {
  if (!test::without_dac_override()) return;
  ::chmod(dir.path().c_str(), 0555);
  testing::internal::CaptureStderr();
  const std::string key = volume_key(dir.path()).value();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::regex_match(key, kSerialKey)) << key;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(VolumeKey, SerialComesFromWhatCmdPrints) {
  struct Case {
    const char* script;
    const char* key;
  };
  const Case cases[] = {
      {"printf ' Volume in drive C has no label.\\r\\n'", "win:C:UNKNOWN"},
      {"printf ' Volume in drive C is Serial Disk A\\r\\n Volume Serial Number is 1234-5678\\r\\n'",
       "win:C:A"},
      {"echo 'Volume Serial Number is 1234-5678'; exit 3", "win:C:UNKNOWN"},
      {"[ \"$*\" = '/C vol C:' ] && echo 'serial 0BAD-F00D'", "win:C:0BAD-F00D"},
  };
  test::ScopedEnv stub_path{"PATH", test::stub_path(stubs.path())};
  for (const Case& c : cases) {
    test::write_stub_program(stubs.path(), "cmd", c.script);
    EXPECT_EQ(volume_key(dir / "missing").value(), c.key) << c.script;
  }
}

TEST_F(VolumeKey, HungCmdIsKilledAndGivesAnUnknownSerial) {
  test::ScopedEnv stub_path{"PATH", test::stub_path(stubs.path())};
  test::write_stub_program(stubs.path(), "cmd", "exec sleep 30");
  test::ScopedRunTimeout bound(std::chrono::milliseconds(300));
  const Result<std::string> key = volume_key(dir / "missing");
  EXPECT_EQ(key.value(), "win:C:UNKNOWN");
}

TEST_F(VolumeKey, FailsWhenCmdCannotBeFound) {
  test::ScopedEnv empty_path{"PATH", stubs.path().native()};
  EXPECT_EQ(volume_key(dir / "missing").error().text, "program not found");
  // An identity never needs cmd.
  test::write_file(id_file(), "abc");
  EXPECT_EQ(volume_key(dir.path()).value(), "custom:abc");
}

}  // namespace
}  // namespace rk
