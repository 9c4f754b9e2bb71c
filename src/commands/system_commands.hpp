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
std::chrono::milliseconds launch_wait();
void set_launch_wait(std::chrono::milliseconds wait);  // for tests

}  // namespace rk
