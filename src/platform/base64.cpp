// SPDX-License-Identifier: MIT
#include "platform/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace rk::platform {

std::string base64_encode(std::string_view bytes) {
  // EVP_EncodeBlock takes an int length; encode in whole 3-byte groups so chunks join cleanly.
  constexpr std::size_t kChunk = 3 * 1024 * 1024;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::string block;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
    const std::size_t length = std::min(kChunk, bytes.size() - offset);
    block.resize((length + 2) / 3 * 4 + 1);
    const int written = EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(block.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()) + offset, static_cast<int>(length));
    out.append(block.data(), static_cast<std::size_t>(written));
  }
  return out;
}

}  // namespace rk::platform
