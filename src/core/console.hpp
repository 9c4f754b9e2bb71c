// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace rk {

// One diagnostic line on standard output, written whole so that lines of concurrent probes,
// scan jobs and commands never mix. A failed write is ignored: printing never makes work fail.
void print_line(std::string_view line);

}  // namespace rk
