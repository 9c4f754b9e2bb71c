// SPDX-License-Identifier: MIT
#include "platform/uuid.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "platform/random.hpp"

namespace rk::platform {

namespace {

// Byte 6 keeps its low four bits and takes the version in its high nibble; byte 8 keeps its low
// six bits and gets the top bits 10, the RFC 4122 variant. For example, with version 4, byte 6 of
// 0xa3 becomes 0x43 and byte 8 of 0xff becomes 0xbf.
void set_version_and_variant(UuidBytes& bytes, std::uint8_t version) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | (version << 4));
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
}

}  // namespace

std::string uuid_text(const UuidBytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 digits: 32 hex digits and
    // 4 dashes make the reserved 36.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

std::string new_uuid_v4() {
  UuidBytes bytes{};
  secure_random_bytes(bytes);
  set_version_and_variant(bytes, 4);
  return uuid_text(bytes);
}

// SHA-1 runs over the 16 name-space bytes followed by the name. Its 20-byte digest is cut to the
// first 16, then stamped with version 5.
std::string uuid_v5(const UuidBytes& name_space, std::string_view name) {
  std::string input(name_space.begin(), name_space.end());
  input.append(name);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &digest_size, EVP_sha1(), nullptr) != 1 ||
      digest_size < 16) {
    // SHA-1 is built into every libcrypto; a failure here is a broken installation.
    std::abort();
  }

  UuidBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
  set_version_and_variant(bytes, 5);
  return uuid_text(bytes);
}

}  // namespace rk::platform
