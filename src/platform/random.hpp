// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rk::platform {

// Fills `out` from the kernel's cryptographically secure source (getrandom). The source blocks
// only until the kernel pool is first seeded; a failure to read it is not recoverable and ends
// the process.
void secure_random_bytes(std::span<std::uint8_t> out);

}  // namespace rk::platform
