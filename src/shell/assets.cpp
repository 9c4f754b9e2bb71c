// SPDX-License-Identifier: MIT
#include "shell/assets.hpp"

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <utility>

namespace rk::shell {
namespace {

// All input is handed over at once, so a decoder that asks for more input has met a truncated
// stream. Output comes in 16 KiB chunks, and the vector is pre-sized only to the compressed size.
std::optional<std::vector<std::uint8_t>> brotli_decode(const EmbeddedFile& file) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(file.size);
  const std::uint8_t* next_in = file.data;
  std::size_t avail_in = file.size;
  std::array<std::uint8_t, 16384> chunk{};
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                               &avail_out, &next_out, nullptr);
    // next_out marks how far the decoder filled this chunk. That part is kept whatever the result,
    // and each pass starts again at the chunk's beginning.
    out.insert(out.end(), chunk.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // Truncated (needs more input that does not exist) or corrupt stream.
    return std::nullopt;
  }
}

// Gives -1 for any character that is not a hex digit, so callers can reject the pair.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Entries are held by file index, each with its own once flag. The shared_ptr in AssetTable lets
// copies of a table reuse the same decoded bytes.
struct AssetTable::Decoded {
  struct Entry {
    std::once_flag once;
    AssetBytes bytes;
  };
  explicit Decoded(std::size_t count) : entries(std::make_unique<Entry[]>(count)) {}
  std::unique_ptr<Entry[]> entries;  // by the index of the file
};

AssetTable::AssetTable(std::span<const EmbeddedFile> files)
    : files_(files), decoded_(std::make_shared<Decoded>(files.size())) {}

AssetBytes AssetTable::get(std::string_view key) const {
  // A linear scan by exact key; with duplicate keys the first entry answers.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (key != files_[i].key) continue;
    Decoded::Entry& entry = decoded_->entries[i];
    // call_once lets concurrent first lookups decode only once. A stream that fails to decode
    // leaves bytes null, and the flag is still spent, so later lookups also get null without
    // decoding again.
    std::call_once(entry.once, [&] {
      if (auto bytes = brotli_decode(files_[i])) {
        entry.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
      }
    });
    return entry.bytes;
  }
  return nullptr;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the '%'. "%41" becomes "A", while in "a%2" the '%' is copied as
    // it is. "%2F" decodes to '/' and "%00" to a NUL byte.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},          {".json", "application/json"},
      {".svg", "image/svg+xml"},    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".png", "image/png"},        {".webp", "image/webp"},       {".gif", "image/gif"},
      {".ico", "image/x-icon"},     {".bmp", "image/bmp"},         {".woff2", "font/woff2"},
      {".woff", "font/woff"},       {".ttf", "font/ttf"},          {".txt", "text/plain"},
      {".map", "application/json"}, {".wasm", "application/wasm"},
  };
  // Only the last path segment's final extension counts, lower-cased: "/img/Logo.PNG" gives ".png"
  // and "image/png". "/v1.2/file" has no dot in "file" and gets the octet-stream default.
  std::size_t slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return std::string(type);
    }
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  // Only one trailing '/' goes: "/docs/" becomes "/docs", and "/" becomes empty, which then maps
  // to "index.html".
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // Only non-null bytes make an answer, which keeps ServedAsset::bytes from being null.
  auto answer = [&](const std::string& key) -> std::optional<ServedAsset> {
    AssetBytes bytes = table.get(key);
    if (!bytes) return std::nullopt;
    return ServedAsset{key, content_type_for(key), std::move(bytes)};
  };

  // "/docs" is tried as "/docs", "/docs.html", "/docs/index.html" and finally "/index.html".
  std::string key = "/" + path;
  if (auto found = answer(key)) return found;
  std::string html_key = key + ".html";
  spdlog::debug("asset {} not found, trying {}", key, html_key);
  if (auto found = answer(html_key)) return found;
  std::string index_key = key + "/index.html";
  spdlog::debug("asset {} not found, trying {}", html_key, index_key);
  if (auto found = answer(index_key)) return found;
  spdlog::debug("asset {} not found, falling back to /index.html", index_key);
  return answer("/index.html");
}

}  // namespace rk::shell
