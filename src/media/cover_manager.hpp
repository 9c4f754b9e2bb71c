// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "media/media_types.hpp"

namespace rk {

// The components of a path as the registries compare them: a root "/" when the path has one,
// then the names between separators. Repeated separators, a trailing separator and "."
// components other than a leading one are dropped; ".." is an ordinary name. The views point
// into `text`.
std::vector<std::string_view> path_components(std::string_view text);

// Equality and hash of paths by their components (a/b, a//b, a/./b and a/b/ are one key).
struct PathKeyEqual {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};
struct PathKeyHash {
  std::size_t operator()(const std::filesystem::path& p) const;
};

template <class T>
using PathKeyMap = std::unordered_map<std::filesystem::path, T, PathKeyHash, PathKeyEqual>;

// The path without its last component: a bare file name gives the empty path (so what is built
// from it is relative to the working directory); a root alone or an empty path has none.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& p);

enum class ImageFormat { JPG, PNG, BMP, WebP };

// "JPG", "PNG", "BMP" or "WebP".
std::string_view image_format_text(ImageFormat format);
Json to_json(ImageFormat format);

// By the lower-cased extension; none for any other extension, none or one that is not UTF-8.
std::optional<ImageFormat> image_format_of(const std::filesystem::path& p);

// The metadata (links followed) can be read and the extension names an image format. A
// directory named x.jpg counts.
bool is_supported_image(const std::filesystem::path& p);

struct CoverInfo {
  std::filesystem::path path;
  std::string name;
  std::uint64_t size = 0;
  ImageFormat format = ImageFormat::JPG;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions;  // never filled
  std::optional<std::filesystem::path> associated_video;

  CoverInfo clone() const { return *this; }
};

// Fails with "path contains invalid UTF-8 characters" when `path` or `associated_video` is not
// UTF-8.
Result<Json> to_json(const CoverInfo& cover);

struct CoverManager {
  PathKeyMap<CoverInfo> covers;                    // image path -> record
  PathKeyMap<std::filesystem::path> video_covers;  // video path -> image path
};

// Registers the images directly inside `directory`, each with its same-stem video, and returns
// the records registered by this call in listing order. A directory that cannot be listed gives
// an empty list. Never fails.
std::vector<CoverInfo> scan_covers(CoverManager& manager, const std::filesystem::path& directory);

// The registered cover of the video; reads the maps only.
std::optional<CoverInfo> cover_for_video(const CoverManager& manager,
                                         const std::filesystem::path& video);

// The registered cover while it is still a supported image, else the first same-stem sibling
// image in the order of IMAGE_EXTENSIONS.
std::optional<std::filesystem::path> find_cover(const CoverManager& manager,
                                                const std::filesystem::path& video);

}  // namespace rk
