// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded.hpp"

namespace rk::shell {

using AssetBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The embedded web assets. The table refers to the compiled-in streams. Each entry is decoded
// once, on its first lookup, and kept: the page asks for its bundle on every start and reload,
// and decoding half a megabyte of script each time only delays the first paint. Copies of a
// table share what it decoded.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files);

  // The decoded bytes of the entry with exactly this key ("/index.html"), or null when no entry
  // has it or its stream does not decode. Safe from any thread; every lookup of a key shares
  // the same bytes.
  AssetBytes get(std::string_view key) const;
  // All entries in the table's order.
  std::span<const EmbeddedFile> entries() const { return files_; }

 private:
  struct Decoded;
  std::span<const EmbeddedFile> files_;
  std::shared_ptr<Decoded> decoded_;
};

struct ServedAsset {
  std::string key;           // the entry that answered, e.g. "/index.html"
  std::string content_type;  // e.g. "text/html"
  AssetBytes bytes;          // never null
};

// Answers a request path (without query or fragment) from the table: one trailing "/" removed,
// percent-decoded, then the path itself, the path + ".html", the path + "/index.html" and
// finally the page "index.html". Nothing only when even the page is missing.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// Percent-decoding of a URL path; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The content type the shell sends for an asset key, chosen by its extension.
std::string content_type_for(std::string_view key);

}  // namespace rk::shell
