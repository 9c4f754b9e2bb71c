// SPDX-License-Identifier: MIT
#include "media/cover_manager.hpp"

#include <functional>

#include "media/path_terms.hpp"
#include "media/video_info.hpp"
#include "platform/dir_enum.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace rk {

// Splits on "/" in one pass: a leading "/" becomes its own root component, empty pieces from
// repeated or trailing separators are skipped, and "." survives only while nothing has been pushed
// yet. For example, "a//./b/" gives {"a","b"}, "./a" gives {".","a"}, and "/./a" gives {"/","a"},
// because the root already sits in `out`.
std::vector<std::string_view> path_components(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (!text.empty() && text.front() == '/') {
    out.push_back(text.substr(0, 1));
    i = 1;
  }
  while (i < text.size()) {
    std::size_t end = text.find('/', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(i, end - i);
    // A leading "." says "relative to here" and is kept; any later one says nothing.
    if (!piece.empty() && (piece != "." || out.empty())) out.push_back(piece);
    i = end + 1;
  }
  return out;
}

// Compares the component contents, not the raw text, so "a/b/" equals "a//b".
bool PathKeyEqual::operator()(const std::filesystem::path& a,
                              const std::filesystem::path& b) const {
  return path_components(a.native()) == path_components(b.native());
}

std::size_t PathKeyHash::operator()(const std::filesystem::path& p) const {
  // Mixes each component's hash into the running value in order, so "a/b" and "b/a" hash
  // differently. Paths that PathKeyEqual calls equal have the same components and therefore the
  // same hash.
  std::size_t hash = 0x9e3779b97f4a7c15ULL;
  for (std::string_view component : path_components(p.native())) {
    hash ^= std::hash<std::string_view>{}(component) + 0x9e3779b97f4a7c15ULL + (hash << 6) +
            (hash >> 2);
  }
  return hash;
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& p) {
  const std::string& text = p.native();
  const std::vector<std::string_view> components = path_components(text);
  if (components.empty() || (components.size() == 1 && components.front() == "/")) {
    return std::nullopt;
  }
  // The offset of the last component is recovered from its view pointer, which works because the
  // views point into `text` itself. For example, "a/b//" puts "b" at offset 2; the loop below then
  // backs up to 1, giving "a". A bare "a" gives offset 0 and the empty path.
  std::size_t end = static_cast<std::size_t>(components.back().data() - text.data());
  // Drop the separators before the last component, but never the root itself.
  const std::size_t floor = text.front() == '/' ? 1 : 0;
  while (end > floor && text[end - 1] == '/') --end;
  return std::filesystem::path(text.substr(0, end));
}

std::string_view image_format_text(ImageFormat format) {
  switch (format) {
    case ImageFormat::JPG:
      return "JPG";
    case ImageFormat::PNG:
      return "PNG";
    case ImageFormat::BMP:
      return "BMP";
    case ImageFormat::WebP:
      return "WebP";
  }
  // Reached only for a value outside the four enumerators.
  return "JPG";
}

Json to_json(ImageFormat format) { return Json(std::string(image_format_text(format))); }

// A name ending in "." has the extension "", which matches no format.
std::optional<ImageFormat> image_format_of(const std::filesystem::path& p) {
  const std::optional<std::string> ext = extension(p);
  if (!ext || !platform::is_valid_utf8(*ext)) return std::nullopt;
  const std::string lower = platform::to_lower(*ext);
  if (lower == "jpg" || lower == "jpeg") return ImageFormat::JPG;
  if (lower == "png") return ImageFormat::PNG;
  if (lower == "bmp") return ImageFormat::BMP;
  if (lower == "webp") return ImageFormat::WebP;
  return std::nullopt;
}

bool is_supported_image(const std::filesystem::path& p) {
  return platform::metadata(p).has_value() && image_format_of(p).has_value();
}

// Both paths are converted first, so a non-UTF-8 path fails before any member is written.
// "dimensions" is null because nothing fills it.
Result<Json> to_json(const CoverInfo& cover) {
  auto path = path_to_json(cover.path);
  if (!path) return std::unexpected(path.error());
  Json video(nullptr);
  if (cover.associated_video) {
    auto written = path_to_json(*cover.associated_video);
    if (!written) return std::unexpected(written.error());
    video = *std::move(written);
  }
  Json json = Json::object();
  json["path"] = *std::move(path);
  json["name"] = cover.name;
  json["size"] = cover.size;
  json["format"] = to_json(cover.format);
  json["dimensions"] = cover.dimensions
                           ? Json::array({cover.dimensions->first, cover.dimensions->second})
                           : Json(nullptr);
  json["associated_video"] = std::move(video);
  return json;
}

namespace {

// `parent`/`stem`.`ext` for each listed extension, in order: the first whose path passes `test`.
template <class Extensions, class Test>
std::optional<std::filesystem::path> first_same_stem(const std::filesystem::path& file,
                                                     const Extensions& extensions, Test test) {
  // A non-UTF-8 stem yields no candidate. A bare file name's parent is the empty path, so the
  // candidates stay relative.
  const std::optional<std::string> file_stem = stem(file);
  const std::optional<std::filesystem::path> parent = parent_of(file);
  if (!file_stem || !parent || !platform::is_valid_utf8(*file_stem)) return std::nullopt;
  for (std::string_view ext : extensions) {
    std::filesystem::path candidate = *parent / (*file_stem + "." + std::string(ext));
    if (test(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::vector<CoverInfo> scan_covers(CoverManager& manager, const std::filesystem::path& directory) {
  std::vector<CoverInfo> registered;
  auto listing = platform::DirEnumerator::open(directory);
  // An unlistable directory and entries that fail to be read (the `!*step` case below) are skipped
  // silently.
  if (!listing) return registered;

  while (auto step = listing->next()) {
    if (!*step) continue;
    const std::filesystem::path path = directory / (*step)->name;
    const auto meta = platform::metadata(path);
    // Metadata follows links, so a link to an image file is registered. Unreadable entries and
    // directories are skipped.
    if (!meta || meta->is_dir) continue;
    const std::optional<ImageFormat> format = image_format_of(path);
    if (!format) continue;

    CoverInfo cover;
    cover.path = path;
    const std::optional<std::string> name = file_name(path);
    // A non-UTF-8 file name gets a fixed placeholder instead of lossy text.
    cover.name = name && platform::is_valid_utf8(*name) ? *name : "未知文件";
    cover.size = meta->size;
    cover.format = *format;
    // Any kind of object counts as the video, as a directory named Holiday.mp4 would.
    cover.associated_video = first_same_stem(path, VIDEO_EXTENSIONS, [](const auto& candidate) {
      return platform::metadata(candidate).has_value();
    });

    // Registering by path replaces any record from an earlier scan. The map keeps a copy, and the
    // original is moved into the returned list.
    manager.covers.insert_or_assign(path, cover.clone());
    if (cover.associated_video)
      manager.video_covers.insert_or_assign(*cover.associated_video, path);
    registered.push_back(std::move(cover));
  }
  return registered;
}

std::optional<CoverInfo> cover_for_video(const CoverManager& manager,
                                         const std::filesystem::path& video) {
  // Both maps must agree: a video entry whose image is missing from `covers` yields nothing.
  const auto image = manager.video_covers.find(video);
  if (image == manager.video_covers.end()) return std::nullopt;
  const auto cover = manager.covers.find(image->second);
  if (cover == manager.covers.end()) return std::nullopt;
  return cover->second.clone();
}

std::optional<std::filesystem::path> find_cover(const CoverManager& manager,
                                                const std::filesystem::path& video) {
  const auto image = manager.video_covers.find(video);
  // The registered image is re-checked on disk, so a deleted cover falls through to the sibling
  // search. For example, /v/Holiday.mp4 then tries Holiday.jpg, .jpeg, .png, .bmp and .webp in /v.
  if (image != manager.video_covers.end() && is_supported_image(image->second)) {
    return image->second;
  }
  return first_same_stem(video, IMAGE_EXTENSIONS,
                         [](const auto& candidate) { return is_supported_image(candidate); });
}

}  // namespace rk
