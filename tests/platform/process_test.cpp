// SPDX-License-Identifier: MIT
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rk::platform::launch_detached;
using rk::platform::run_captured;
using rk::platform::RunFailure;
using rk::test::ScopedEnv;
using rk::test::TempDir;
using rk::test::write_stub_program;

TEST(RunCaptured, CapturesBothStreamsAndTheExitCode) {
  TempDir dir;
  write_stub_program(dir.path(), "talk", "printf 'out:%s|' \"$@\"; printf 'err' >&2; exit 3");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  const auto run = run_captured("talk", {"a b", "", "\xE4\xB8\xAD"});
  ASSERT_TRUE(run) << run.error().error.text;
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_EQ(run->signal, 0);
  EXPECT_EQ(run->out, "out:a b|out:|out:\xE4\xB8\xAD|");
  EXPECT_EQ(run->err, "err");
}

TEST(RunCaptured, ReadsLargeOutputOnBothStreamsWithoutDeadlock) {
  TempDir dir;
  // Standard error first: a reader that drained only standard output would block forever.
  write_stub_program(dir.path(), "flood",
                     "head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero; "
                     "head -c 1000000 /dev/zero >&2");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  const auto run = run_captured("flood", {});
  ASSERT_TRUE(run) << run.error().error.text;
  EXPECT_EQ(run->out.size(), 5'000'000u);
  EXPECT_EQ(run->err.size(), 4'000'000u);
}

TEST(RunCaptured, StandardInputIsTheNullDevice) {
  TempDir dir;
  write_stub_program(dir.path(), "reader", "cat; echo done");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  const auto run = run_captured("reader", {}, {.timeout = 10s});
  ASSERT_TRUE(run) << run.error().error.text;
  EXPECT_EQ(run->out, "done\n");
}

TEST(RunCaptured, ReportsTheSignalThatEndedTheChild) {
  TempDir dir;
  write_stub_program(dir.path(), "crash", "kill -9 $$");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  const auto run = run_captured("crash", {});
  ASSERT_TRUE(run) << run.error().error.text;
  EXPECT_EQ(run->exit_code, -1);
  EXPECT_EQ(run->signal, 9);
}

TEST(RunCaptured, StartFailures) {
  TempDir dir;
  rk::test::write_file(dir / "garbage",
                       "\x7f"
                       "ELF not really");
  fs::permissions(dir / "garbage", fs::perms::owner_all);
  rk::test::write_file(dir / "bad-interpreter", "#!/no/such/interpreter\n");
  fs::permissions(dir / "bad-interpreter", fs::perms::owner_all);
  ScopedEnv path("PATH", dir.path().string());

  const std::pair<const char*, const char*> cases[] = {
      {"no-such-program", "program not found"},
      {"garbage", "Exec format error (os error 8)"},
      {"bad-interpreter", "No such file or directory (os error 2)"},
  };
  for (const auto& [program, text] : cases) {
    const auto run = run_captured(program, {});
    ASSERT_FALSE(run) << program;
    EXPECT_EQ(run.error().kind, RunFailure::NotStarted) << program;
    EXPECT_EQ(run.error().error.text, text) << program;
  }
}

TEST(RunCaptured, KillsAChildThatOutlivesItsTimeBound) {
  TempDir dir;
  // Neither it nor its background child would ever end by itself.
  write_stub_program(dir.path(), "hang",
                     "echo $$ > \"$1\"; echo started; sleep 600 & exec sleep 600");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  const auto run = run_captured("hang", {(dir / "quick.pid").string()}, {.timeout = 300ms});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, RunFailure::TimedOut);
  EXPECT_EQ(run.error().error.text, "timed out after 300 ms");

  rk::test::ScopedRunTimeout bound(2s);
  EXPECT_EQ(rk::platform::default_run_timeout(), 2s);
  const auto by_default = run_captured("hang", {(dir / "default.pid").string()});
  ASSERT_FALSE(by_default);
  EXPECT_EQ(by_default.error().error.text, "timed out after 2 s");
  const pid_t child = rk::test::read_pid_file(dir / "default.pid");
  ASSERT_GT(child, 0);
  EXPECT_TRUE(rk::test::wait_for_exit(child, rk::test::Exit::Reaped));
}

TEST(RunCaptured, AChildThatLeavesABackgroundChildGivesItsOutcomeAndLeavesNothingRunning) {
  struct Case {
    const char* name;
    const char* redirect;  // of the background child's streams
  };
  // One that holds the pipes, which the run reads only for a grace period once the child has
  // ended, and one that holds nothing of the run and so cannot be told from its pipes.
  const Case cases[] = {{"holding the pipes", ""}, {"holding nothing", " >/dev/null 2>&1"}};
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path pid_file = dir / "background.pid";
    write_stub_program(dir.path(), "leaver",
                       std::string("echo report; echo note >&2; sleep 600") + c.redirect +
                           " & echo $! > '" + pid_file.string() + "'; exit 3");
    ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
    // The time bound lies far below the background child's life: a run that waited for the
    // pipes to close would time out.
    const auto run = run_captured("leaver", {}, {.timeout = 10s});
    const pid_t background = rk::test::read_pid_file(pid_file);
    ASSERT_GT(background, 0) << c.name;
    const bool ended = rk::test::wait_for_exit(background);
    EXPECT_TRUE(ended) << c.name;
    // Once gone its pid may be anyone's: it is signalled only while it is still there.
    if (!ended) ::kill(background, SIGKILL);
    ASSERT_TRUE(run) << c.name << ": " << run.error().error.text;
    EXPECT_EQ(run->exit_code, 3) << c.name;
    EXPECT_EQ(run->out, "report\n") << c.name;
    EXPECT_EQ(run->err, "note\n") << c.name;
  }
}

TEST(RunCaptured, AChildThatEndedInTimeIsNotTimedOutWhileItsPipesAreStillRead) {
  TempDir dir;
  write_stub_program(dir.path(), "leaver", "echo report; sleep 600 & exit 3");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  // A grace period far longer than the time bound: the bound ends the reading while the
  // background child still holds the pipes, long after the child itself has ended.
  const auto run = run_captured("leaver", {}, {.timeout = 2s, .output_grace = 1h});
  ASSERT_TRUE(run) << run.error().error.text;
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_EQ(run->out, "report\n");
}

TEST(RunCaptured, OutputIsCappedPerStream) {
  TempDir dir;
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  struct Case {
    const char* body;
    const char* failure;  // nullptr: the run succeeds
    bool killed_early;    // far past the cap: killed long before it could finish
  };
  // Each writer leaves a mark when it has written everything.
  const Case cases[] = {
      {"head -c 65536 /dev/zero", nullptr, false},
      {"head -c 65536 /dev/zero >&2", nullptr, false},
      {"head -c 65537 /dev/zero", "wrote more than 64 KiB to standard output", false},
      {"head -c 16777216 /dev/zero", "wrote more than 64 KiB to standard output", true},
      {"head -c 16777216 /dev/zero >&2", "wrote more than 64 KiB to standard error", true},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "went-on");
    write_stub_program(dir.path(), "writer",
                       std::string(c.body) + "; touch '" + (dir / "went-on").string() + "'");
    const auto run = run_captured("writer", {}, {.timeout = 30s, .max_output = 64 * 1024});
    if (!c.failure) {
      ASSERT_TRUE(run) << c.body << ": " << run.error().error.text;
      EXPECT_EQ(run->out.size() + run->err.size(), 65536u) << c.body;
      continue;
    }
    ASSERT_FALSE(run) << c.body;
    EXPECT_EQ(run.error().kind, RunFailure::OutputTooLarge) << c.body;
    EXPECT_EQ(run.error().error.text, c.failure) << c.body;
    if (c.killed_early) {
      EXPECT_FALSE(fs::exists(dir / "went-on")) << c.body;
    }
  }
}

TEST(RunCaptured, AnEndThatCannotBeObservedIsAFailure) {
  TempDir dir;
  write_stub_program(dir.path(), "fine", "echo ok");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  // With SIGCHLD ignored the system reaps every child itself, so its exit status is lost.
  rk::test::ChildrenReapedBySystem reaped;
  const auto run = run_captured("fine", {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, RunFailure::WaitFailed);
  EXPECT_EQ(run.error().error.text, "cannot wait for the child: No child processes (os error 10)");
}

TEST(RunCaptured, ManyThreadsAtOnceEachGetTheirOwnOutput) {
  TempDir dir;
  write_stub_program(dir.path(), "echoer", "echo \"$1\"; echo \"err$1\" >&2");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  constexpr int kThreads = 24, kRuns = 8;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRuns; ++r) {
        const std::string id = std::to_string(t * 100 + r);
        const auto run = run_captured("echoer", {id}, {.timeout = 30s});
        if (!run || run->exit_code != 0 || run->out != id + "\n" || run->err != "err" + id + "\n") {
          ++failures[t];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Descriptors opened the careless way, without close-on-exec, as a library might: a file and both
// ends of a pipe.
class LeakyDescriptors {
 public:
  LeakyDescriptors() : file_(::open("/dev/null", O_RDONLY)) {
    if (::pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~LeakyDescriptors() {
    for (int fd : {file_, pipe_[0], pipe_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  LeakyDescriptors(const LeakyDescriptors&) = delete;
  LeakyDescriptors& operator=(const LeakyDescriptors&) = delete;
  bool ok() const { return file_ >= 0 && pipe_[0] >= 0; }

 private:
  int file_;
  int pipe_[2];
};

TEST(ChildDescriptors, OnlyTheStandardStreamsReachAChild) {
  LeakyDescriptors leaky;
  ASSERT_TRUE(leaky.ok());
  const std::string report = rk::test::helper_program("fd-report").string();
  // A plain spawn hands them on: the report sees them.
  EXPECT_NE(rk::test::run_tool({report}).output, "");

  const auto run = run_captured(report, {});
  ASSERT_TRUE(run) << run.error().error.text;
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->out, "");
  EXPECT_EQ(run->err, "");

  // A launched program may outlive this process; it must hold nothing of it either.
  TempDir dir;
  write_stub_program(dir.path(), "report-to", "exec '" + report + "' > \"$1\"");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  ASSERT_TRUE(launch_detached("report-to", {(dir / "fds").string()}, 10s));
  EXPECT_EQ(rk::test::read_file(dir / "fds"), "");
}

TEST(LaunchDetached, ReturnsAfterTheWaitWhileTheChildRunsOn) {
  TempDir dir;
  // It goes on only once the test lets it (or, should the test not, after a minute).
  write_stub_program(dir.path(), "slow",
                     "i=0; while [ ! -e \"$1\" ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); "
                     "done; echo done > \"$2\"");
  write_stub_program(dir.path(), "quick", "echo \"$1\" > \"$2\"");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));

  ASSERT_TRUE(launch_detached("slow", {(dir / "go").string(), (dir / "slow.txt").string()}, 100ms));
  EXPECT_FALSE(fs::exists(dir / "slow.txt"));

  ASSERT_TRUE(launch_detached("quick", {"a \"quoted\" arg", (dir / "quick.txt").string()}, 5s));
  EXPECT_EQ(rk::test::read_file(dir / "quick.txt"), "a \"quoted\" arg\n");

  rk::test::write_file(dir / "go", "");
  EXPECT_TRUE(rk::test::wait_for_file(dir / "slow.txt"));
  EXPECT_EQ(rk::test::read_file(dir / "slow.txt"), "done\n");

  const auto missing = launch_detached("no-such-program", {}, 100ms);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "program not found");
}

TEST(LaunchDetached, ChildrenThatRunOnAreReapedByOneThreadForAll) {
  TempDir dir;
  write_stub_program(dir.path(), "player", "echo $$ > \"$1\"; exec sleep 600");
  ScopedEnv path("PATH", rk::test::stub_path(dir.path()));
  std::vector<pid_t> children;
  const auto launch = [&] {
    const fs::path pid_file = dir / (std::to_string(children.size()) + ".pid");
    EXPECT_TRUE(launch_detached("player", {pid_file.string()}, 0ms));
    children.push_back(rk::test::read_pid_file(pid_file));
  };
  // The first one may start the reaper (and a sanitizer its own helper thread); the next ones
  // add none. One spare thread still tells that from a thread per child.
  launch();
  const std::size_t threads_before = rk::test::thread_count();
  for (int i = 0; i < 16; ++i) launch();
  EXPECT_LE(rk::test::thread_count(), threads_before + 1);
  // The reaper takes each child as it ends, and then its pid may be anyone's: only one still
  // running is signalled.
  for (const pid_t child : children) {
    if (child > 0 && !rk::test::wait_for_exit(child, rk::test::Exit::Ended, 0ms)) {
      ::kill(child, SIGKILL);
    }
  }
  // Reaped as they end: none stays behind as a zombie.
  for (const pid_t child : children) {
    ASSERT_GT(child, 0);
    EXPECT_TRUE(rk::test::wait_for_exit(child, rk::test::Exit::Reaped)) << child;
  }
}

}  // namespace
