// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace rk::platform {

// The XDG base directories of the user: the variable when it holds an absolute path, otherwise
// the default below the home directory ($HOME, or the password database when HOME is unset).
std::filesystem::path home_dir();
std::filesystem::path xdg_state_home();  // $XDG_STATE_HOME or ~/.local/state
std::filesystem::path xdg_data_home();   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path xdg_cache_home();  // $XDG_CACHE_HOME or ~/.cache

}  // namespace rk::platform
