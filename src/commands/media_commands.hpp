// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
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
// The largest image read_image_as_base64 reads: room for an uncompressed 8K bitmap. The reply is
// a third larger again, and the page holds it as a text.
inline constexpr std::uint64_t kMaxImageBytes = 256ull * 1024 * 1024;

CommandResult<std::string> read_image_as_base64(std::string image_path);
CommandResult<bool> check_file_exists(std::string path);

// The MIME type of an image by its lower-cased extension; "image/jpeg" for any other.
std::string_view image_mime_type(const std::filesystem::path& path);

}  // namespace rk
