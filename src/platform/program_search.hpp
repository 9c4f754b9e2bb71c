// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/app_error.hpp"

namespace rk::platform {

// The directory of the running executable (/proc/self/exe), where its stand-in programs and its
// window module are installed; nothing when it cannot be read.
const std::optional<std::filesystem::path>& executable_dir();

// Program search: a name with a "/" is used as it is; otherwise the directory of the running
// executable, then each directory of PATH in order. The current directory is never searched.
// Fails with "program not found" when nothing of that name is there, and with the system's text
// for EACCES when what is there cannot be executed (and, for a search, no other candidate can).
Result<std::filesystem::path> find_program(std::string_view name);

}  // namespace rk::platform
