// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_state.hpp"
#include "commands/command_result.hpp"
#include "media/video_info.hpp"

namespace rk {

CommandResult<VideoInfo> get_video_info(std::string video_path);
CommandResult<CoverInfo> get_cover_info(AppState& state, std::string cover_path);
CommandResult<std::optional<std::string>> find_cover_for_video(AppState& state,
                                                               std::string video_path);
CommandResult<std::string> read_image_as_base64(std::string image_path);
CommandResult<bool> check_file_exists(std::string path);

// The MIME type of an image by its lower-cased extension; "image/jpeg" for any other.
std::string_view image_mime_type(const std::filesystem::path& path);

}  // namespace rk
