// SPDX-License-Identifier: MIT
#include "library/folder_manager.hpp"

#include <cstdio>

#include "media/cover_manager.hpp"
#include "media/path_terms.hpp"
#include "media/video_info.hpp"
#include "platform/text.hpp"
#include "platform/uuid.hpp"

namespace rk {

// Serializes root folder records and keeps the registry of roots along with the last scanned tree
// of each. Roots live in an unordered map keyed by id. add_root draws a fresh id and then
// delegates to add_root_with_id, which builds the record. Cached trees are handed out as deep
// clones, so a caller may change its copy without touching the cache. rfc3339_utc formats
// last_scan, and relative_to strips a base path from another path component by component.
std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds toward the past, so a time before the epoch still falls on its own day and gets a
  // time of day that is not negative.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<nanoseconds>(time - day)};
  // The nanoseconds within the current second, from 0 to 999999999.
  const auto nanos = static_cast<long long>(clock.subseconds().count());

  char buffer[64];
  int length = std::snprintf(
      buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<long long>(clock.seconds().count()));
  std::string text(buffer, static_cast<std::size_t>(length));
  if (nanos != 0) {
    // The shortest of the three widths that loses nothing: 120000000 ns gives ".120", 1500000 ns
    // gives ".001500", and 1500 ns gives ".000001500".
    if (nanos % 1000000 == 0) {
      length = std::snprintf(buffer, sizeof buffer, ".%03lld", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      length = std::snprintf(buffer, sizeof buffer, ".%06lld", nanos / 1000);
    } else {
      length = std::snprintf(buffer, sizeof buffer, ".%09lld", nanos);
    }
    text.append(buffer, static_cast<std::size_t>(length));
  }
  // The suffix marks UTC, which is the only zone this function writes.
  text.push_back('Z');
  return text;
}

Result<Json> to_json(const RootFolder& root) {
  auto path = path_to_json(root.path);
  // A path that cannot be written as JSON fails the whole record before any key is set.
  if (!path) return std::unexpected(path.error());
  Json json = Json::object();
  json["id"] = root.id;
  json["path"] = *std::move(path);
  json["name"] = root.name;
  json["enabled"] = root.enabled;
  json["max_depth"] = root.max_depth;
  // A root that has never been scanned writes null.
  json["last_scan"] = root.last_scan ? Json(rfc3339_utc(*root.last_scan)) : Json(nullptr);
  return json;
}

Result<Json> to_json(const std::vector<RootFolder>& roots) {
  Json list = Json::array();
  for (const RootFolder& root : roots) {
    auto json = to_json(root);
    // The first record that fails ends the whole list with that record's error.
    if (!json) return std::unexpected(json.error());
    list.push_back(*std::move(json));
  }
  return list;
}

std::string display_name_of(const std::filesystem::path& path) {
  const std::optional<std::string> name = file_name(path);
  return name && platform::is_valid_utf8(*name) ? *name : "Unknown";
}

std::string FolderManager::add_root(std::filesystem::path path, std::optional<std::string> name) {
  return add_root_with_id(platform::new_uuid_v4(), std::move(path), std::move(name));
}

std::string FolderManager::add_root_with_id(std::string id, std::filesystem::path path,
                                            std::optional<std::string> name) {
  RootFolder root;
  root.id = id;
  // A given name is used unchanged, even when it is empty; only a missing name falls back to the
  // path's display name.
  root.name = name ? *std::move(name) : display_name_of(path);
  root.path = std::move(path);
  // A record with the same id is replaced, and the tree cached under that id stays.
  roots.insert_or_assign(id, std::move(root));
  return id;
}

std::vector<RootFolder> FolderManager::list_roots() const {
  std::vector<RootFolder> list;
  list.reserve(roots.size());
  // The list follows the map's iteration order, which is unspecified and may differ from the order
  // the roots were added in.
  for (const auto& [id, root] : roots) list.push_back(root);
  return list;
}

std::optional<RootFolder> FolderManager::find_root(const std::string& id) const {
  const auto found = roots.find(id);
  if (found == roots.end()) return std::nullopt;
  return found->second;
}

bool FolderManager::remove_root(const std::string& id) { return roots.erase(id) > 0; }

void FolderManager::store_tree(const std::string& id, DirectoryNode node) {
  tree_cache.insert_or_assign(id, std::move(node));
}

std::optional<DirectoryNode> FolderManager::cached_tree(const std::string& id) const {
  const auto found = tree_cache.find(id);
  if (found == tree_cache.end()) return std::nullopt;
  // The cached tree is copied deep, so the cache itself is never handed out.
  return found->second.clone();
}

void FolderManager::forget_tree(const std::string& id) { tree_cache.erase(id); }

Result<std::filesystem::path> relative_to(const std::filesystem::path& base,
                                          const std::filesystem::path& path) {
  const std::vector<std::string_view> base_parts = path_components(base.native());
  const std::string& text = path.native();
  const std::vector<std::string_view> parts = path_components(text);
  // A base with more components than the path cannot be a prefix of it.
  if (base_parts.size() > parts.size()) return std::unexpected(AppError::message(kPrefixNotFound));
  for (std::size_t i = 0; i < base_parts.size(); ++i) {
    if (base_parts[i] != parts[i]) return std::unexpected(AppError::message(kPrefixNotFound));
  }
  // Equal paths give an empty relative path rather than an error.
  if (parts.size() == base_parts.size()) return std::filesystem::path();
  // The rest as written (inner "//" and "." kept), up to the end of its last component, so
  // trailing separators and "." components are left out.
  const std::size_t begin = static_cast<std::size_t>(parts[base_parts.size()].data() - text.data());
  const std::size_t end =
      static_cast<std::size_t>(parts.back().data() + parts.back().size() - text.data());
  return std::filesystem::path(text.substr(begin, end - begin));
}

}  // namespace rk
