// SPDX-License-Identifier: MIT
#include "commands/system_commands.hpp"

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace rk {

namespace {

// Starts the program and waits for it a bounded time. Arguments travel as argv, never through a
// shell, so no character of them is read as a command separator. An argument with a NUL cannot
// be handed over whole and is refused rather than cut short.
Result<void> start_program(std::string_view program, const std::vector<std::string>& args) {
  if (platform::has_nul(program)) {
    return std::unexpected(AppError::system(EINVAL));
  }
  for (const auto& arg : args) {
    if (platform::has_nul(arg)) {
      return std::unexpected(AppError::system(EINVAL));
    }
  }
  return platform::launch_detached(program, args, launch_wait());
}

}  // namespace

CommandResult<void> open_video(std::string path) {
  // `cmd /C start "" PATH`: the empty title keeps `start` from taking the path as a title.
  auto started = start_program("cmd", {"/C", "start", "", path});
  if (!started) {
    return std::unexpected("无法打开视频文件: " + started.error().text);
  }
  return {};
}

CommandResult<void> open_folder(std::string path) {
  // The canonical path goes as its own bytes: a lossy text of a name that is not UTF-8 would
  // name another folder, or none.
  std::string target = path;
  if (auto canonical = platform::canonical_path(std::filesystem::path(path))) {
    target = canonical->native();
  }
  auto started = start_program("explorer", {target});
  if (!started) {
    return std::unexpected("无法打开文件夹: " + started.error().text);
  }
  return {};
}

CommandResult<void> execute_command(std::string command, std::vector<std::string> args) {
  // Running the program the page names is the command's purpose; it gets its arguments as argv.
  auto started = start_program(command, args);
  if (!started) {
    return std::unexpected("执行命令失败: " + started.error().text);
  }
  return {};
}

}  // namespace rk
