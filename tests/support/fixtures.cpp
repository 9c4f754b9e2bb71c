// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "commands/system_commands.hpp"
#include "platform/file_io.hpp"
#include "platform/process.hpp"

// Handed to `posix_spawnp`, so a spawned tool sees the current environment, including ScopedEnv
// changes.
extern char** environ;

namespace rk::test {
namespace fs = std::filesystem;

namespace {

// Set in the child that `without_dac_override` starts. Its presence tells the child it is the
// rerun.
constexpr const char* kNoDacChildEnv = "RK_TEST_WITHOUT_DAC_OVERRIDE";

// Combines the pid, a per-process counter and a random number in hex, e.g. "4242-0-9f3a1c07". The
// atomic counter keeps two threads of one process from getting the same value.
std::string random_suffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  std::ostringstream out;
  out << ::getpid() << '-' << counter++ << '-' << std::hex << device();
  return out.str();
}

// Makes everything below `dir` readable, writable and searchable again, so that removal works
// after a test took permissions away.
void restore_permissions(const fs::path& dir) {
  // Errors go into `ec` and are not reported. The walk stops at the first one.
  std::error_code ec;
  // The top directory first, so the iterator can enter it at all.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it =
           fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // `fs::permissions` follows links, so a link is skipped to leave its target, possibly outside
    // the tree, untouched.
    if (it->is_symlink(ec)) continue;
    // Permissions are added before `increment` descends, so a directory made unsearchable becomes
    // searchable before its entries are read.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
}

}  // namespace

TempDir::TempDir() {
  const fs::path base = fs::temp_directory_path();
  // `create_directory` returns false when the name already exists, so a collision just tries
  // another suffix, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("rk-test-" + random_suffix());
    std::error_code ec;
    if (fs::create_directory(candidate, ec) && !ec) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Permissions come back first, or `remove_all` could not empty locked directories. Errors are
  // swallowed so the destructor never throws.
  restore_permissions(path_);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // `trunc` replaces any earlier content entirely.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing before the check makes a failed final flush count as a failed write.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives nullopt, while an empty file gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified, so sorting makes the result comparable in tests.
  std::sort(names.begin(), names.end());
  return names;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is saved before the change. A variable that was unset before is unset again by
  // the destructor.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// `old_` is filled from the current directory before the change, as members are initialized before
// the body runs.
ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  // The error code form keeps the destructor from throwing when the old directory is gone.
  fs::current_path(old_, ec);
}

namespace {

// The bounds the test programs' own definitions below return. They start at the core's values,
// so a test that sets none sees the bounds the application has.
std::atomic<std::chrono::milliseconds::rep> g_run_timeout_ms{platform::kDefaultRunTimeout.count()};
// Atomic, so the code under test may read a bound on its own threads while a test changes it.
std::atomic<std::chrono::milliseconds::rep> g_launch_wait_ms{kDefaultLaunchWait.count()};
std::atomic<std::chrono::milliseconds::rep> g_folder_lock_wait_ms{
    platform::kDefaultFolderLockWait.count()};

// FolderLockWait leaves the switch and falls to the final return, as would any value outside the
// enumeration.
std::atomic<std::chrono::milliseconds::rep>& bound_value(TestBound bound) {
  switch (bound) {
    case TestBound::RunTimeout:
      return g_run_timeout_ms;
    case TestBound::LaunchWait:
      return g_launch_wait_ms;
    case TestBound::FolderLockWait:
      break;
  }
  return g_folder_lock_wait_ms;
}

}  // namespace

// `exchange` stores the new value and returns the previous one in a single step, which is kept for
// the destructor.
ScopedBound::ScopedBound(TestBound bound, std::chrono::milliseconds value)
    : bound_(bound), old_(bound_value(bound).exchange(value.count())) {}

// Restoring the saved value means nested ScopedBound objects, undone in reverse order, leave the
// original bound in place.
ScopedBound::~ScopedBound() { bound_value(bound_).store(old_.count()); }

bool wait_for_file(const fs::path& path, std::chrono::milliseconds bound) {
  return poll_until([&] { return fs::exists(path); }, bound);
}

namespace {

// The state letter of /proc/PID/stat, or none when the process is gone.
std::optional<char> process_state(pid_t pid) {
  const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // For example, in "1234 (a) b) S 1 …" the last ")" ends the name, and two characters later
  // stands the state letter S.
  const auto close = stat->rfind(')');  // the command name may hold anything, ")" included
  // A line too short to reach the state letter counts like a missing process.
  if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
  return (*stat)[close + 2];
}

}  // namespace

bool wait_for_exit(pid_t pid, Exit exit, std::chrono::milliseconds bound) {
  const auto ended = [&] {
    const auto state = process_state(pid);
    // With Ended, a zombie (Z) or dead (X) process counts. With Reaped, only a missing /proc entry
    // counts.
    return !state || (exit == Exit::Ended && (*state == 'Z' || *state == 'X'));
  };
  return poll_until(ended, bound);
}

pid_t read_pid_file(const fs::path& file) {
  // The file may be there before its line is: a whole line ends with its line feed.
  std::optional<std::string> line;
  if (!poll_until(
          [&] {
            // The file is reread on every poll, so a line that grows between reads is seen once it
            // is whole.
            line = read_file(file);
            return line && line->ends_with('\n');
          },
          std::chrono::seconds(10))) {
    return -1;
  }
  try {
    // `stoi` reads the leading digits, so "1234\n" gives 1234. Text that is not a number, or one
    // too large, throws and gives -1.
    return static_cast<pid_t>(std::stoi(*line));
  } catch (const std::exception&) {
    return -1;
  }
}

std::size_t thread_count() {
  std::size_t count = 0;
  // `/proc/self/task` holds one entry per thread of this process.
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

fs::path write_stub_program(const fs::path& dir, const std::string& name, std::string_view body) {
  const fs::path path = dir / name;
  // The body follows the shebang line and ends with a line feed.
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  // Mode 0755: anyone may read and run it, and only the owner may write.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return path;
}

// For example, "/tmp/rk-test-x:/usr/bin:/bin". The stub directory comes first, so its scripts win
// over the system's programs of the same name.
std::string stub_path(const fs::path& dir) { return dir.string() + ":/usr/bin:/bin"; }

fs::path helper_program(std::string_view name) { return fs::path(RK_TEST_HELPER_DIR) / name; }

ChildrenReapedBySystem::ChildrenReapedBySystem() {
  struct sigaction ignore {};
  // With SIGCHLD ignored, the kernel reaps ended children itself, so they never linger as zombies.
  // The previous action is saved in `old_`.
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGCHLD, &ignore, &old_);
}

ChildrenReapedBySystem::~ChildrenReapedBySystem() { ::sigaction(SIGCHLD, &old_, nullptr); }

ToolRun run_tool(const std::vector<std::string>& argv) {
  ToolRun run;
  int fds[2];
  // Empty `argv` or a failed pipe returns exit code -1 with empty output. O_CLOEXEC keeps the pipe
  // from leaking into other children, and `dup2` in the child clears it on fds 1 and 2.
  if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Standard output and standard error share one pipe, so `output` keeps them interleaved in the
  // order they were written.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // `posix_spawnp` searches PATH for `args[0]` and returns an error number instead of setting
  // errno.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    run.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return run;
  }
  char buffer[4096];
  ssize_t n;
  // Reads until end-of-file. EINTR is retried, and any other error ends the read with the output
  // gathered so far.
  while ((n = ::read(fds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  // Retries `waitpid` while a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal leaves `exit_code` at -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

namespace {

// The output file name of a clip kind and the ffmpeg arguments that make it.
struct ClipRecipe {
  const char* file;
  std::vector<std::string> inputs_and_codecs;
};

// Inputs come from ffmpeg's lavfi sources: a one-second test picture at 160x120 and 10 fps, and a
// one-second 440 Hz tone.
ClipRecipe recipe(ClipKind kind) {
  const std::vector<std::string> video{"-f", "lavfi", "-i",
                                       "testsrc=size=160x120:rate=10:duration=1"};
  const std::vector<std::string> audio{"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
  const std::vector<std::string> h264{"-c:v",      "libx264",  "-preset",
                                      "ultrafast", "-pix_fmt", "yuv420p"};
  const std::vector<std::string> aac{"-c:a", "aac", "-b:a", "64k"};
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  switch (kind) {
    case ClipKind::VideoAudio:
      // `-shortest` ends the file at the end of the shorter stream.
      return {"video-audio.mp4", join({video, audio, h264, aac, {"-shortest"}})};
    case ClipKind::VideoOnly:
      return {"video-only.mp4", join({video, h264})};
    case ClipKind::AudioOnly:
      return {"audio-only.m4a", join({audio, aac})};
  }
  // Reached only for a value outside the enumeration: a name with no arguments.
  return {"unknown", {}};
}

}  // namespace

fs::path test_clip(ClipKind kind) {
  const ClipRecipe r = recipe(kind);
  const fs::path dir = fs::path(RK_BUILD_DIR) / "test-clips";
  const fs::path target = dir / r.file;
  std::error_code ec;
  // A clip already made is reused. An error checking for it counts as "not there yet".
  if (fs::exists(target, ec)) return target;
  fs::create_directories(dir, ec);
  // Several test programs may get here at once: each writes its own file and renames it into
  // place, so a reader never sees a half-written clip.
  const fs::path part = dir / (".part-" + random_suffix() + "-" + r.file);
  // Prefers /usr/bin/ffmpeg and otherwise leaves the PATH lookup to `run_tool`.
  std::vector<std::string> argv{fs::exists("/usr/bin/ffmpeg") ? "/usr/bin/ffmpeg" : "ffmpeg",
                                "-hide_banner",
                                "-loglevel",
                                "error",
                                "-nostdin",
                                "-y"};
  argv.insert(argv.end(), r.inputs_and_codecs.begin(), r.inputs_and_codecs.end());
  // The temporary name hides the extension, so name the container explicitly.
  argv.insert(argv.end(), {"-f", kind == ClipKind::AudioOnly ? "ipod" : "mp4", part.string()});
  const ToolRun run = run_tool(argv);
  if (run.exit_code != 0) {
    // The partial file is removed, and the error carries ffmpeg's own output.
    fs::remove(part, ec);
    throw std::runtime_error("ffmpeg could not make " + target.string() + ": " + run.output);
  }
  // A rename within one directory replaces the target in one step. If another program got there
  // first, its equal clip is replaced.
  fs::rename(part, target);
  return target;
}

fs::path copy_clip(ClipKind kind, const fs::path& dest) {
  if (dest.has_parent_path()) fs::create_directories(dest.parent_path());
  // Overwrites `dest`, so a test can reset a copy it changed.
  fs::copy_file(test_clip(kind), dest, fs::copy_options::overwrite_existing);
  return dest;
}

bool has_dac_override() {
  // Version 3 of the interface fills two data words (64 capability bits). Pid 0 asks about the
  // calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  // If `capget` fails, an effective uid of 0 stands in for the answer.
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  // Capability n is bit n % 32 of word n / 32. For example, CAP_DAC_OVERRIDE (1) is bit 1 of word
  // 0.
  const auto bit = [&](int cap) { return (data[cap / 32].effective >> (cap % 32)) & 1u; };
  return bit(CAP_DAC_OVERRIDE) || bit(CAP_DAC_READ_SEARCH);
}

std::vector<std::string> without_dac_override_argv(std::vector<std::string> argv) {
  // Both capabilities are dropped from the inheritable and bounding sets, so the program that
  // setpriv runs cannot regain them.
  std::vector<std::string> full{"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                "--bounding-set=-dac_override,-dac_read_search"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

bool without_dac_override() {
  if (!has_dac_override()) return true;
  // Finding the marker means this is already the rerun and setpriv left the capabilities in place.
  if (std::getenv(kNoDacChildEnv)) {
    ADD_FAILURE() << "setpriv did not take the override capabilities away";
    return false;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The filter limits the rerun to the test now running.
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::error_code ec;
  // The rerun starts this same test executable.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Set in this process, then passed on to the child through `environ` by `run_tool`.
  ScopedEnv marker(kNoDacChildEnv, "1");
  const ToolRun run = run_tool(without_dac_override_argv({self.string(), filter}));
  EXPECT_EQ(run.exit_code, 0) << "the run without override capabilities failed:\n" << run.output;
  // The child must both exit 0 and print googletest's summary for exactly one passed test, so a
  // filter that matched nothing fails.
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos)
      << "the run without override capabilities ran no test:\n"
      << run.output;
  // Always false here: the test ran in the child, so the caller returns at once.
  return false;
}

}  // namespace rk::test

// The core defines each of these alone in an object of its own archive (run_timeout.cpp,
// launch_wait.cpp, folder_lock_wait.cpp). Every test program that sets a bound links this object
// for the scoped class, so these definitions are there before the archive is searched and the
// core's are never taken.
namespace rk::platform {
// Returns whatever a ScopedBound has last stored, or the core's default.
std::chrono::milliseconds default_run_timeout() {
  return std::chrono::milliseconds(rk::test::g_run_timeout_ms.load());
}
std::chrono::milliseconds folder_lock_wait() {
  return std::chrono::milliseconds(rk::test::g_folder_lock_wait_ms.load());
}
}  // namespace rk::platform

namespace rk {
std::chrono::milliseconds launch_wait() {
  return std::chrono::milliseconds(test::g_launch_wait_ms.load());
}
}  // namespace rk
