// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json.hpp>

namespace rk {

// Replies keep the key order of the records they write.
using Json = nlohmann::ordered_json;

}  // namespace rk
