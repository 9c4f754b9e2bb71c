// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.hpp"
#include "commands/command_result.hpp"

namespace rk {

CommandResult<std::string> add_root_folder(AppState& state, std::string path,
                                           std::optional<std::string> name);
CommandResult<std::string> add_root_folder_deterministic(AppState& state, std::string path,
                                                         std::optional<std::string> name);
CommandResult<bool> remove_root_folder(AppState& state, std::string id);
CommandResult<std::vector<RootFolder>> get_root_folders(AppState& state);
CommandResult<std::string> get_volume_key(AppState& state, std::string root_id);
CommandResult<std::string> to_relative_path(AppState& state, std::string root_id,
                                            std::string absolute_path);
CommandResult<std::string> get_absolute_path(std::string relative_path);

// The `path` of the two add commands, joined onto the working directory unless it begins with
// "/", and checked to name a directory (links followed). The path is returned as resolved, not
// canonicalised.
std::expected<std::filesystem::path, std::string> resolve_root_path(std::string_view text);

// The path's text with "\" turned into "/" and every trailing "/" removed. The rule is part of
// the deterministic id, so it must not change.
std::string normalize_root_path(const std::filesystem::path& path);

// Version-5 UUID (URL name space) of VOLUME_KEY + "::" + NORMALISED_PATH.
std::string deterministic_root_id(std::string_view volume_key, std::string_view normalized_path);

// "None", or Some("…") with quotes and backslashes escaped, as the add line shows the name.
std::string debug_form(const std::optional<std::string>& name);

}  // namespace rk
