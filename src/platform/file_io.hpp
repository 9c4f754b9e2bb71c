// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace rk::platform {

// Reads the whole file (following links). A directory or an unreadable file fails with the
// system error text.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates the file, or truncates it when it exists, and writes `content` whole.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);

// Removes one file (not a directory).
Result<void> remove_file(const std::filesystem::path& path);

}  // namespace rk::platform
