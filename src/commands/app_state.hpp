// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "commands/guarded.hpp"
#include "library/folder_manager.hpp"
#include "media/cover_manager.hpp"

namespace rk {

// The native side's shared state. Lock order: folder manager first, cover manager second,
// released in reverse; no command takes either lock twice.
struct AppState {
  Guarded<FolderManager> folder_manager;
  Guarded<CoverManager> cover_manager;
  // The videos described so far by the running (or the last) scan. Read while the scan holds
  // both locks, so no lock guards it; it orders nothing, so relaxed access is enough.
  std::atomic<std::uint64_t> videos_described{0};
};

// The managed state, created once at start-up (folder manager first, then cover manager).
std::unique_ptr<AppState> create_app_state();

using FolderManagerLock = Guarded<FolderManager>::Handle;
using CoverManagerLock = Guarded<CoverManager>::Handle;

inline constexpr const char* kFolderLockFailed = "无法获取文件夹管理器锁";
inline constexpr const char* kCoverLockFailed = "无法获取封面管理器锁";

// Wait for the registry's mutex. A poisoned one is released at once and reported with the lock's
// failure text, which the handler returns unchanged.
std::expected<FolderManagerLock, std::string> lock_folder_manager(AppState& state);
std::expected<CoverManagerLock, std::string> lock_cover_manager(AppState& state);

}  // namespace rk
