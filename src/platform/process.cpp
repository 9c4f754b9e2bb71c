// SPDX-License-Identifier: MIT
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/fd.hpp"
#include "platform/program_search.hpp"

extern char** environ;

namespace rk::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often a silent child is looked at.
constexpr std::chrono::milliseconds kExitCheck{50};

// Pipe ends are close-on-exec: a child started at the same moment by another thread must not
// inherit them, or this child's output would never reach end of file.
Result<std::pair<OwnedFd, OwnedFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(AppError::system(errno));
  return std::pair{OwnedFd(fds[0]), OwnedFd(fds[1])};
}

class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

// The attributes every child gets: default dispositions for the signals a parent commonly
// ignores (an ignored SIGPIPE would otherwise be inherited), an empty signal mask, and optionally
// a process group of its own so that a timed-out child is killed together with its children.
enum class Group { Own, NewSession };

Result<void> set_attributes(SpawnAttr& attr, Group group) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGCHLD);
  sigset_t empty;
  sigemptyset(&empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  flags |= group == Group::NewSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  int rc = ::posix_spawnattr_setsigdefault(attr.get(), &defaults);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr.get(), &empty);
  if (rc == 0 && group == Group::Own) rc = ::posix_spawnattr_setpgroup(attr.get(), 0);
  if (rc == 0) rc = ::posix_spawnattr_setflags(attr.get(), flags);
  if (rc != 0) return std::unexpected(AppError::system(rc));
  return {};
}

// Standard input from the null device, standard output and error to `out` and `err`, and
// nothing else: every other descriptor of this process (log file, sockets, pipes of other
// children, descriptors that libraries opened without close-on-exec) is closed in the child, so
// a child that outlives this process holds none of them.
Result<void> set_streams(SpawnActions& actions, int out, int err) {
  int rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) {
    rc = out >= 0 ? ::posix_spawn_file_actions_adddup2(actions.get(), out, 1)
                  : ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) {
    rc = err >= 0 ? ::posix_spawn_file_actions_adddup2(actions.get(), err, 2)
                  : ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (rc != 0) return std::unexpected(AppError::system(rc));
  return {};
}

Result<pid_t> spawn(const fs::path& program, const std::vector<std::string>& args,
                    SpawnActions& actions, SpawnAttr& attr) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), environ);
  if (rc != 0) return std::unexpected(AppError::system(rc));
  return pid;
}

enum class ChildState { Running, Ended, Lost };

// Looks at the child without reaping it: until it is reaped its pid, and with it its process
// group, cannot pass to another process, so signalling the group stays safe. Lost (with the
// error) when the child can no longer be waited for, e.g. because someone else reaped it.
ChildState peek_child(pid_t pid, int* error = nullptr) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid ? ChildState::Ended : ChildState::Running;
    }
    if (errno == EINTR) continue;
    if (error) *error = errno;
    return ChildState::Lost;
  }
}

// Waits until the child has ended or `deadline` has passed, without reaping it.
ChildState wait_until(pid_t pid, Clock::time_point deadline, int* error = nullptr) {
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    const ChildState state = peek_child(pid, error);
    if (state != ChildState::Running || Clock::now() >= deadline) return state;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
}

// The wait status of the child, blocking until it has ended; the error number when it cannot be
// waited for.
std::expected<int, int> reap(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(r < 0 ? errno : ECHILD);
  }
}

// Children that nobody waits for any more: a player or file manager that runs on after its
// launch, a killed child that is stuck in uninterruptible I/O. One thread reaps them all as they
// end, so that none lingers as a zombie and their number costs no threads. Each is waited for by
// its own pid only: the children that other calls wait for are never taken from them.
class Reaper {
 public:
  // Never destroyed: its thread may still be waiting while the process exits.
  static Reaper& instance() {
    static Reaper* const reaper = new Reaper;
    return *reaper;
  }

  // When not even that can be had (no memory, no thread), the child stays a zombie until this
  // process ends, which holds nothing of anyone else.
  void adopt(pid_t pid) noexcept {
    try {
      const std::lock_guard lock(mutex_);
      pids_.push_back(pid);
      if (!running_) {
        std::thread([this] { run(); }).detach();
        running_ = true;
      }
      wake_.notify_one();
    } catch (...) {
    }
  }

 private:
  // How often the adopted children are looked at; a launched player may run for hours.
  static constexpr std::chrono::milliseconds kInterval{200};

  Reaper() = default;

  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !pids_.empty(); });
      std::erase_if(pids_, [](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno != EINTR);
      });
      if (!pids_.empty()) wake_.wait_for(lock, kInterval);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<pid_t> pids_;
  bool running_ = false;
};

// Ends the child of a captured run and everything it left in its process group, and reaps it.
void kill_and_reap(pid_t pid) noexcept {
  if (peek_child(pid) == ChildState::Lost) return;  // its pid may belong to another process now
  ::kill(-pid, SIGKILL);                            // the child leads its own process group
  ::kill(pid, SIGKILL);
  // A child stuck in uninterruptible I/O (a dead network mount) dies only when that I/O ends;
  // the caller must not wait for that.
  switch (wait_until(pid, Clock::now() + std::chrono::seconds(1))) {
    case ChildState::Ended:
      (void)reap(pid);
      break;
    case ChildState::Running:
      Reaper::instance().adopt(pid);
      break;
    case ChildState::Lost:
      break;
  }
}

// The child of one captured run. Whichever way the run is left (its outcome, a failure, an
// exception such as running out of memory while its output is kept), the child and what it
// started in its process group do not outlive the run, and the child is reaped.
class CapturedChild {
 public:
  explicit CapturedChild(pid_t pid) noexcept : pid_(pid) {}
  ~CapturedChild() {
    if (pid_ > 0) kill_and_reap(pid_);
  }
  CapturedChild(const CapturedChild&) = delete;
  CapturedChild& operator=(const CapturedChild&) = delete;

  pid_t pid() const { return pid_; }

  // The wait status of the child, which has ended. What it left running in its group (a
  // background child of a script) is ended first, while the unreaped child still holds the
  // group's id.
  std::expected<int, int> reap_ended() noexcept {
    const pid_t pid = std::exchange(pid_, -1);
    ::kill(-pid, SIGKILL);
    return reap(pid);
  }

 private:
  pid_t pid_;
};

RunError not_started(AppError error) { return RunError{RunFailure::NotStarted, std::move(error)}; }

RunError wait_failed(std::string_view what, int errnum) {
  return RunError{RunFailure::WaitFailed,
                  AppError::message(std::string(what) + ": " + system_error_text(errnum))};
}

std::string timeout_text(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  if (ms % 1000 == 0) return "timed out after " + std::to_string(ms / 1000) + " s";
  return "timed out after " + std::to_string(ms) + " ms";
}

std::string size_text(std::size_t bytes) {
  if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Appends what was read unless that would take the stream past `limit`; the buffer never grows
// beyond the limit either.
bool keep(std::string& sink, std::string_view data, std::size_t limit) {
  if (data.size() > limit - sink.size()) return false;
  const std::size_t needed = sink.size() + data.size();
  if (needed > sink.capacity())
    sink.reserve(std::min(limit, std::max(needed, sink.capacity() * 2)));
  sink.append(data);
  return true;
}

ProcessOutput finish(int status, std::string out, std::string err) {
  ProcessOutput result;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.out = std::move(out);
  result.err = std::move(err);
  return result;
}

}  // namespace

std::expected<ProcessOutput, RunError> run_captured(std::string_view program,
                                                    const std::vector<std::string>& args,
                                                    RunOptions options) {
  const auto found = find_program(program);
  if (!found) return std::unexpected(not_started(found.error()));
  const auto timeout = options.timeout.value_or(default_run_timeout());
  const auto deadline = Clock::now() + timeout;

  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(not_started(out_pipe.error()));
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(not_started(err_pipe.error()));

  SpawnActions actions;
  SpawnAttr attr;
  if (!actions.ok() || !attr.ok()) return std::unexpected(not_started(AppError::system(ENOMEM)));
  if (auto set = set_attributes(attr, Group::Own); !set) {
    return std::unexpected(not_started(set.error()));
  }
  if (auto set = set_streams(actions, out_pipe->second.get(), err_pipe->second.get()); !set) {
    return std::unexpected(not_started(set.error()));
  }

  const auto pid = spawn(*found, args, actions, attr);
  if (!pid) return std::unexpected(not_started(pid.error()));
  CapturedChild child(*pid);
  out_pipe->second.reset();
  err_pipe->second.reset();

  const auto timed_out = [&] {
    return std::unexpected(
        RunError{RunFailure::TimedOut, AppError::message(timeout_text(timeout))});
  };
  std::string out;
  std::string err;
  std::array<OwnedFd*, 2> fds{&out_pipe->first, &err_pipe->first};
  std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, 65536> buffer;
  bool open[2] = {true, true};
  // Set once the child has ended. A process it left behind (a background child) may hold the
  // pipes open for as long as it likes; what the child wrote is in the pipes by then, so reading
  // goes on only for a short grace period, and never past the time bound.
  std::optional<Clock::time_point> stop_reading;
  while (open[0] || open[1]) {
    const auto now = Clock::now();
    if (stop_reading && now >= *stop_reading) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      // A child that ended in time ran to its end, whatever still holds its pipes.
      if (stop_reading || peek_child(child.pid()) != ChildState::Running) break;
      return timed_out();
    }
    // A silent child is looked at again after a short slice, so that its end is noticed even
    // while something else keeps the pipes open.
    auto slice = std::min<std::chrono::milliseconds>(left, kExitCheck);
    if (stop_reading) {
      slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(*stop_reading - now));
    }
    pollfd polls[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!open[i]) continue;
      polls[count] = pollfd{fds[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    const int ready = ::poll(polls, count, static_cast<int>(slice.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(wait_failed("cannot read the child's output", errno));
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (polls[k].revents == 0) continue;
      const int i = which[k];
      const ssize_t n = ::read(fds[i]->get(), buffer.data(), buffer.size());
      if (n > 0) {
        if (!keep(*sinks[i], {buffer.data(), static_cast<std::size_t>(n)}, options.max_output)) {
          return std::unexpected(RunError{
              RunFailure::OutputTooLarge,
              AppError::message("wrote more than " + size_text(options.max_output) + " to " +
                                (i == 0 ? "standard output" : "standard error"))});
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        open[i] = false;
      }
    }
    if (!stop_reading) {
      int error = 0;
      switch (peek_child(child.pid(), &error)) {
        case ChildState::Running:
          break;
        case ChildState::Ended:
          stop_reading = Clock::now() + options.output_grace;
          break;
        case ChildState::Lost:
          return std::unexpected(wait_failed("cannot wait for the child", error));
      }
    }
  }

  int error = 0;
  switch (wait_until(child.pid(), deadline, &error)) {
    case ChildState::Running:
      return timed_out();
    case ChildState::Lost:
      // Its exit status is unknown: counting it as 0 would pass a failed run off as a success.
      return std::unexpected(wait_failed("cannot wait for the child", error));
    case ChildState::Ended:
      break;
  }
  const auto status = child.reap_ended();
  if (!status) return std::unexpected(wait_failed("cannot wait for the child", status.error()));
  return finish(*status, std::move(out), std::move(err));
}

Result<void> launch_detached(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::milliseconds wait) {
  const auto found = find_program(program);
  if (!found) return std::unexpected(found.error());
  SpawnActions actions;
  SpawnAttr attr;
  if (!actions.ok() || !attr.ok()) return std::unexpected(AppError::system(ENOMEM));
  // A session of its own: the player or file manager outlives this process and its terminal.
  if (auto set = set_attributes(attr, Group::NewSession); !set) return std::unexpected(set.error());
  if (auto set = set_streams(actions, -1, -1); !set) return std::unexpected(set.error());
  const auto pid = spawn(*found, args, actions, attr);
  if (!pid) return std::unexpected(pid.error());
  // Its exit is not looked at: a child that cannot be waited for was started all the same.
  switch (wait_until(*pid, Clock::now() + wait)) {
    case ChildState::Ended:
      (void)reap(*pid);
      break;
    case ChildState::Running:
      Reaper::instance().adopt(*pid);
      break;
    case ChildState::Lost:
      break;
  }
  return {};
}

}  // namespace rk::platform
