// SPDX-License-Identifier: MIT
// Nothing else may live in this file: the linker takes it from the core's archive only when the
// program defines no default_run_timeout of its own, and any other symbol here would drag it in
// and clash with that definition.
#include "platform/process.hpp"

namespace rk::platform {

std::chrono::milliseconds default_run_timeout() { return kDefaultRunTimeout; }

}  // namespace rk::platform
