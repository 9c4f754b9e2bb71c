// SPDX-License-Identifier: MIT
// Nothing else may live in this file: the linker takes it from the core's archive only when the
// program defines no folder_lock_wait of its own, and any other symbol here would drag it in and
// clash with that definition.
#include "platform/file_io.hpp"

namespace rk::platform {

std::chrono::milliseconds folder_lock_wait() { return kDefaultFolderLockWait; }

}  // namespace rk::platform
