// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "commands/command_result.hpp"
#include "library/scan_context.hpp"

namespace rk {

CommandResult<DirectoryNode> scan_directory(AppState& state, std::string root_id);
// "scan_directory" reading the disk through `sources` (the command itself uses the real ones).
CommandResult<DirectoryNode> scan_directory_with(AppState& state, std::string root_id,
                                                 const ScanSources& sources);
CommandResult<void> rescan_directory(AppState& state, std::string root_id);
// The videos the running scan has described so far, or the last scan's total once it ended.
// Takes no lock, so it is answered while a scan holds them.
CommandResult<std::uint64_t> get_scan_progress(AppState& state);
CommandResult<std::optional<DirectoryNode>> get_directory_tree(AppState& state,
                                                               std::string root_id);

}  // namespace rk
