// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>

namespace rk {

// What a command handler returns: its value, or the error text the page receives unchanged.
// `CommandResult<void>` is a command without a value; it replies null.
template <class T>
using CommandResult = std::expected<T, std::string>;

}  // namespace rk
