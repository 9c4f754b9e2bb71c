// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "commands/command_result.hpp"

namespace rk {

CommandResult<DirectoryNode> scan_directory(AppState& state, std::string root_id);
CommandResult<void> rescan_directory(AppState& state, std::string root_id);
CommandResult<std::optional<DirectoryNode>> get_directory_tree(AppState& state,
                                                               std::string root_id);

}  // namespace rk
