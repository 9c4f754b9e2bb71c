// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace rk {

// One diagnostic line on standard output, written whole so that lines of concurrent commands do
// not mix. A failed write is ignored: printing never makes a command fail.
void print_line(std::string_view line);

// The text in double quotes with quotes, backslashes and control characters escaped, as
// diagnostics show a value: a"b gives "a\"b".
std::string debug_quoted(std::string_view text);

}  // namespace rk
