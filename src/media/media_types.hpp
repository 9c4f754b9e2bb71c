// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string_view>

namespace rk {

// Compared with the lower-cased file extension; the order decides which same-stem file wins.
inline constexpr std::array<std::string_view, 7> VIDEO_EXTENSIONS = {"mp4", "avi", "mkv", "mov",
                                                                     "wmv", "flv", "webm"};
inline constexpr std::array<std::string_view, 5> IMAGE_EXTENSIONS = {"jpg", "jpeg", "png", "bmp",
                                                                     "webp"};

}  // namespace rk
