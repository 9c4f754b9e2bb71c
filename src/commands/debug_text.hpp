// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace rk {

// The text in double quotes with quotes, backslashes and control characters escaped, as
// diagnostics show a value: a"b gives "a\"b".
std::string debug_quoted(std::string_view text);

}  // namespace rk
