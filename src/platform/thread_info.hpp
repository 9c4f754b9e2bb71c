// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace rk::platform {

// The kernel's id of the calling thread, unique among the live threads of the process.
std::uint64_t current_thread_id();

// The name given to the calling thread, or none when it was never named (a thread that merely
// inherited the process's name, as pool workers do, counts as unnamed).
std::optional<std::string> current_thread_name();

// Names the calling thread. The kernel keeps at most 15 bytes of a thread's name; a longer name
// is cut to that.
void set_current_thread_name(std::string_view name);

// Runs `body` on a new thread with a stack of at least `stack_size` bytes and waits until it
// has ended. Fails with the system's error, without running `body`, when the thread cannot be
// created with that stack. `body` must not throw: an exception leaving it ends the process.
Result<void> run_on_new_thread(std::size_t stack_size, const std::function<void()>& body);

}  // namespace rk::platform
