// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace rk {

// One diagnostic line on standard output, written whole so that lines of concurrent commands do
// not mix. A failed write is ignored: printing never makes a command fail.
void print_line(std::string_view line);

}  // namespace rk
