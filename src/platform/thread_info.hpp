// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rk::platform {

// The kernel's id of the calling thread, unique among the live threads of the process.
std::uint64_t current_thread_id();

// The name given to the calling thread, or none when it was never named (a thread that merely
// inherited the process's name, as pool workers do, counts as unnamed).
std::optional<std::string> current_thread_name();

}  // namespace rk::platform
