// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace rk::platform {

// Every child starts with standard input on the null device, its standard output and error, and
// no other descriptor of this process.

struct ProcessOutput {
  int exit_code = -1;  // exit status, or -1 when the child ended by a signal
  int signal = 0;      // the signal that ended the child, 0 when it exited
  std::string out;     // standard output
  std::string err;     // standard error
};

// The bound on one run of a child whose output is read (ffprobe, ls, cmd /C vol). A hung child
// (a FIFO named x.mp4, a dead network mount) must not hold a scan and its locks forever.
inline constexpr std::chrono::milliseconds kDefaultRunTimeout{60'000};
// The bound a run takes when it names none: kDefaultRunTimeout. Defined alone in its own file
// (run_timeout.cpp), so that a program may link its own definition in place of this one.
std::chrono::milliseconds default_run_timeout();

// What is kept of each stream of one run. The reports of ffprobe, ls and cmd /C vol are far
// smaller (a listing of 10000 entries is about 1 MiB); a child that writes without end must not
// take the memory of a scan that runs one of them per pool thread.
inline constexpr std::size_t kDefaultMaxOutput = std::size_t{16} << 20;

// How long the pipes of a child that has ended are still read. What the child wrote is in them
// by then; only a process it left behind could write more, and that may hold them for ever.
inline constexpr std::chrono::milliseconds kDefaultOutputGrace{200};

struct RunOptions {
  std::optional<std::chrono::milliseconds> timeout;              // default_run_timeout() when unset
  std::size_t max_output = kDefaultMaxOutput;                    // bytes kept per stream
  std::chrono::milliseconds output_grace = kDefaultOutputGrace;  // never past the time bound
};

// Why a run whose output is read gave no output to use. Only NotStarted means that no child
// ran; in every other case a child was started and is killed or gone.
enum class RunFailure {
  NotStarted,      // not found, or the system refused to start it
  TimedOut,        // still running at its time bound: killed
  OutputTooLarge,  // wrote more than RunOptions::max_output to one stream: killed
  WaitFailed,      // its end could not be observed (e.g. reaped elsewhere): its status is unknown
};

struct RunError {
  RunFailure kind = RunFailure::NotStarted;
  AppError error;  // the text to show: "program not found", a system error text, or a reason
};

// Starts the program with standard input the null device, captures standard output and standard
// error (at most `max_output` bytes of each) and waits for the exit. The child leads a process
// group of its own, and when the run is over nothing of that group is left running: what the
// child started and left behind is killed with it. Safe to call from many threads at once.
std::expected<ProcessOutput, RunError> run_captured(std::string_view program,
                                                    const std::vector<std::string>& args,
                                                    RunOptions options = {});

// Starts the program with standard input, output and error on the null device and waits at most
// `wait` for it to end; a child still running after that keeps running and is reaped later.
// Fails only when the program cannot be started. Used for players, file managers and programs the
// page names, whose output and exit code are not looked at.
Result<void> launch_detached(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::milliseconds wait);

}  // namespace rk::platform
