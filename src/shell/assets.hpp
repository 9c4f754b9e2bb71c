// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded.hpp"

namespace rk::shell {

// The embedded web assets. The table refers to the compiled-in streams and copies nothing;
// every lookup decodes its stream anew, so no decoded copy stays in memory between requests.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

  // The decoded bytes of the entry with exactly this key ("/index.html"), or nothing when no
  // entry has it or its stream does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  // All entries in the table's order.
  std::span<const EmbeddedFile> entries() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

struct ServedAsset {
  std::string key;           // the entry that answered, e.g. "/index.html"
  std::string content_type;  // e.g. "text/html"
  std::vector<std::uint8_t> bytes;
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
