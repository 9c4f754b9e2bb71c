// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rk::platform {

using UuidBytes = std::array<std::uint8_t, 16>;

// The URL name space of RFC 4122, appendix C: 6ba7b811-9dad-11d1-80b4-00c04fd430c8.
inline constexpr UuidBytes kUuidNamespaceUrl = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                                0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
// The DNS name space of RFC 4122, appendix C: 6ba7b810-9dad-11d1-80b4-00c04fd430c8.
inline constexpr UuidBytes kUuidNamespaceDns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                                0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// The 36-character form: lowercase hexadecimal in groups of 8-4-4-4-12.
std::string uuid_text(const UuidBytes& bytes);

// A random version-4 UUID from the secure random source, as text.
std::string new_uuid_v4();

// A name-based version-5 UUID (SHA-1 over the name space bytes and the name), as text.
std::string uuid_v5(const UuidBytes& name_space, std::string_view name);

}  // namespace rk::platform
