// SPDX-License-Identifier: MIT
#include "platform/xdg.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace rk::platform {
namespace {

std::filesystem::path from_env_or(const char* variable, std::string_view fallback) {
  // The XDG base-directory rules say a relative value is invalid and must be ignored.
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return value;
  }
  return home_dir() / fallback;
}

}  // namespace

std::filesystem::path home_dir() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  // sysconf gives -1 when there is no fixed limit; 16384 bytes are then used.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  // Reached when the lookup fails, for example with a buffer too small, or when the user has no
  // entry.
  return "/";
}

std::filesystem::path xdg_state_home() { return from_env_or("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path xdg_data_home() { return from_env_or("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path xdg_cache_home() { return from_env_or("XDG_CACHE_HOME", ".cache"); }

}  // namespace rk::platform
