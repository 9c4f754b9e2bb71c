// SPDX-License-Identifier: MIT
// Nothing else may live in this file: the linker takes it from the core's archive only when the
// program defines no launch_wait of its own, and any other symbol here would drag it in and clash
// with that definition.
#include "commands/system_commands.hpp"

namespace rk {

std::chrono::milliseconds launch_wait() { return kDefaultLaunchWait; }

}  // namespace rk
