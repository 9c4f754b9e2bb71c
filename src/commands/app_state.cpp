// SPDX-License-Identifier: MIT
#include "commands/app_state.hpp"

namespace rk {

namespace {

template <class T>
std::expected<typename Guarded<T>::Handle, std::string> lock_unpoisoned(Guarded<T>& guarded,
                                                                        const char* failure) {
  auto handle = guarded.lock();
  if (handle.poisoned()) {
    handle.unlock();
    return std::unexpected(std::string(failure));
  }
  return handle;
}

}  // namespace

std::expected<FolderManagerLock, std::string> lock_folder_manager(AppState& state) {
  return lock_unpoisoned(state.folder_manager, kFolderLockFailed);
}

std::expected<CoverManagerLock, std::string> lock_cover_manager(AppState& state) {
  return lock_unpoisoned(state.cover_manager, kCoverLockFailed);
}

std::unique_ptr<AppState> create_app_state() {
  // Members are built in declaration order: the folder manager with its default limits, then
  // the cover manager with both maps empty.
  return std::make_unique<AppState>();
}

}  // namespace rk
