// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.hpp"

namespace rk::platform {

// The text holds a NUL. Such a text cannot reach a system call whole: the call would see it cut
// short at the NUL and act on another path, or another argument, than the one named.
bool has_nul(std::string_view text);

// The process working directory; fails with the system error text.
Result<std::filesystem::path> current_dir();

// `text` joined onto `base`: a text that begins with "/" stands as given; any other text, the
// empty one included, follows `base` after one "/" (none when `base` already ends in one).
// Nothing is resolved: "." and ".." stay, links are not followed.
std::filesystem::path join_onto(const std::filesystem::path& base, std::string_view text);

// The path as an absolute one: as it stands when it begins with "/", else joined onto the
// current directory (join_onto). Nothing is resolved. Fails when the current directory cannot
// be read, with the system error text.
Result<std::filesystem::path> absolute_path(const std::filesystem::path& path);

// The path with every link, "." and ".." resolved (realpath); fails with the system error text
// when the path does not exist, cannot be resolved or holds a NUL.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace rk::platform
