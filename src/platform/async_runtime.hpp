// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace rk::platform {

// Runs `task` on a worker of the application's asynchronous runtime: a small multi-threaded pool
// of its own, apart from the data-parallel pool, because its tasks block on locks and on child
// processes. The pool is created on first use and lives until the process ends. Nothing is kept
// of the task; it must handle its own failures.
void spawn_task(std::function<void()> task);

}  // namespace rk::platform
