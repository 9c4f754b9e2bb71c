// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rk::shell {

// One file compiled into the executable by the build's packer: `key` is its path below the
// packed folder with a leading "/", `data` its stored bytes (Brotli stream or raw).
struct EmbeddedFile {
  const char* key;
  const std::uint8_t* data;
  std::size_t size;
};

// The page's build output, each file a Brotli stream; the page document comes first.
std::span<const EmbeddedFile> web_asset_files();
// The configuration tables and the window icon's pixels, raw.
std::span<const EmbeddedFile> config_files();

}  // namespace rk::shell
