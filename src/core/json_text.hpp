// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace rk {

// Compact JSON text of a reply value, like Json::dump(), except that floating-point numbers are
// written in the shortest form that reads back as the same value (the reader's own writer is
// sometimes one digit longer), a whole number keeping ".0" (25 frames per second is "25.0").
// Non-finite numbers are written as null. Throws Json::type_error for a string that is not valid
// UTF-8, as dump() does.
std::string json_text(const Json& value);

// Reads a JSON text from a peer the way Json::parse does (the last of duplicate keys wins, in the
// place of the first), but refuses nesting deeper than `max_depth` arrays and objects while it
// reads, so that no later walk over the value can run out of stack.
enum class JsonTextError { NotJson, TooDeep };
std::expected<Json, JsonTextError> parse_json_text(std::string_view text, std::size_t max_depth);

}  // namespace rk
