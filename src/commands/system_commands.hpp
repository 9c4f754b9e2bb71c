// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "commands/command_result.hpp"

namespace rk {

CommandResult<void> open_video(std::string path);
CommandResult<void> open_folder(std::string path);
CommandResult<void> execute_command(std::string command, std::vector<std::string> args);

// How long a command waits for the program it started before it replies and lets the program
// run on. Players and file managers (xdg-open among them) may stay for as long as they are used.
inline constexpr std::chrono::milliseconds kDefaultLaunchWait{3000};
// The wait each launch takes: kDefaultLaunchWait. Defined alone in its own file (launch_wait.cpp),
// so that a program may link its own definition in place of this one.
std::chrono::milliseconds launch_wait();

}  // namespace rk
