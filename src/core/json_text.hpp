// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "core/json.hpp"

namespace rk {

// Compact JSON text of a reply value, like Json::dump(), except that floating-point numbers are
// written in the shortest form that reads back as the same value (the reader's own writer is
// sometimes one digit longer), a whole number keeping ".0" (25 frames per second is "25.0").
// Non-finite numbers are written as null. Throws Json::type_error for a string that is not valid
// UTF-8, as dump() does.
std::string json_text(const Json& value);

}  // namespace rk
