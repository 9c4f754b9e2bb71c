// SPDX-License-Identifier: MIT
// Helpers shared by the native tests: temporary trees, environment overrides, stand-in programs,
// real clips made with ffmpeg, and runs without the root override capabilities.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rk::test {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes away (permissions are restored first, so unreadable parts go too).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating missing parent directories. Aborts the test on failure.
void write_file(const std::filesystem::path& path, std::string_view content);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// Sets (or, with nullopt, unsets) an environment variable for the life of the object and puts
// the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the working directory for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

// The bounds of the core that tests shorten. The test programs link their own getters of them
// (default_run_timeout, launch_wait, folder_lock_wait, beside ScopedBound), which return what is
// set here, in place of the core's.
enum class TestBound { RunTimeout, LaunchWait, FolderLockWait };

// Sets one bound for the life of the object and puts the old one back, also when the test ends
// early.
class ScopedBound {
 public:
  ScopedBound(TestBound bound, std::chrono::milliseconds value);
  ~ScopedBound();
  ScopedBound(const ScopedBound&) = delete;
  ScopedBound& operator=(const ScopedBound&) = delete;

 private:
  TestBound bound_;
  std::chrono::milliseconds old_;
};

// The time bound of captured runs (ffprobe, ls, cmd /C vol).
struct ScopedRunTimeout : ScopedBound {
  explicit ScopedRunTimeout(std::chrono::milliseconds timeout)
      : ScopedBound(TestBound::RunTimeout, timeout) {}
};

// The wait for a launched program (players, file managers).
struct ScopedLaunchWait : ScopedBound {
  explicit ScopedLaunchWait(std::chrono::milliseconds wait)
      : ScopedBound(TestBound::LaunchWait, wait) {}
};

// The wait for another process's lock on a folder whose identity is being written.
struct ScopedFolderLockWait : ScopedBound {
  explicit ScopedFolderLockWait(std::chrono::milliseconds wait)
      : ScopedBound(TestBound::FolderLockWait, wait) {}
};

// Asks `done` every `interval` until it says yes or `bound` has passed; whether it said yes. For
// what a child process, a thread or a peer does at its own pace.
template <class Done>
bool poll_until(Done&& done, std::chrono::milliseconds bound,
                std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

// Whether `path` exists, waiting up to `bound` for a child process that is still on its way to
// make it.
bool wait_for_file(const std::filesystem::path& path,
                   std::chrono::milliseconds bound = std::chrono::seconds(10));

// Whether the process `pid` has ended, waiting up to `bound` for it. One that has ended but is
// still to be reaped counts as ended, unless Exit::Reaped asks for it to be gone altogether (a
// child of this process that nobody reaps stays a zombie).
enum class Exit { Ended, Reaped };
bool wait_for_exit(pid_t pid, Exit exit = Exit::Ended,
                   std::chrono::milliseconds bound = std::chrono::seconds(10));

// The pid a stand-in wrote to `file` as one line, waiting up to 10 s for it; -1 without one.
pid_t read_pid_file(const std::filesystem::path& file);

// The number of threads of this process.
std::size_t thread_count();

// Writes an executable "#!/bin/sh" script `dir/name` with `body` after the first line and returns
// its path. Put `dir` on PATH (ScopedEnv) to make it the program that the search finds.
std::filesystem::path write_stub_program(const std::filesystem::path& dir, const std::string& name,
                                         std::string_view body);

// PATH made of `dir` followed by the directories the stand-ins rely on (/usr/bin, /bin), so
// that a stand-in script can still use cat, sleep and the like.
std::string stub_path(const std::filesystem::path& dir);

// A helper program built for the tests (tests/helpers), such as "fd-report".
std::filesystem::path helper_program(std::string_view name);

// Ignores SIGCHLD for the life of the object, so that the system reaps every child at once and
// no wait for one can succeed.
class ChildrenReapedBySystem {
 public:
  ChildrenReapedBySystem();
  ~ChildrenReapedBySystem();
  ChildrenReapedBySystem(const ChildrenReapedBySystem&) = delete;
  ChildrenReapedBySystem& operator=(const ChildrenReapedBySystem&) = delete;

 private:
  struct sigaction old_ {};
};

enum class ClipKind {
  VideoAudio,  // mp4: h264 160x120 at 10 frames per second + aac, 1 second
  VideoOnly,   // mp4: h264 160x120 at 10 frames per second, 1 second
  AudioOnly,   // m4a: aac, 1 second
};

// A tiny real clip made with ffmpeg once per build tree under RK_BUILD_DIR/test-clips/ (safe when
// several test programs ask at once). Treat it as read-only; copy it to change or rename it.
std::filesystem::path test_clip(ClipKind kind);

// Copies a clip to `dest` (parent directories are created) and returns `dest`.
std::filesystem::path copy_clip(ClipKind kind, const std::filesystem::path& dest);

// True while the process can bypass file permissions (root with CAP_DAC_OVERRIDE or
// CAP_DAC_READ_SEARCH in its effective set).
bool has_dac_override();

// For tests about unreadable files, which root reads anyway. Use as the first line of a test:
//   if (!rk::test::without_dac_override()) return;
// With override capabilities, it runs the current test again in a child process without them
// (through setpriv) and reports the child's failures as this test's, then returns false. In that
// child, or when the process has no override capabilities, it returns true and the test goes on.
bool without_dac_override();

// The argument list that runs `argv` without the override capabilities (setpriv in front).
std::vector<std::string> without_dac_override_argv(std::vector<std::string> argv);

struct ToolRun {
  int exit_code = -1;  // -1 when it could not start or ended by a signal
  std::string output;  // standard output and standard error together
};

// Runs a program (looked up on PATH) with standard input the null device and waits for it. Kept
// independent of the code under test.
ToolRun run_tool(const std::vector<std::string>& argv);

}  // namespace rk::test
