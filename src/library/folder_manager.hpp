// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "library/directory_node.hpp"

namespace rk {

struct RootFolder {
  std::string id;
  std::filesystem::path path;
  std::string name;
  bool enabled = true;
  std::int32_t max_depth = -1;  // negative: no limit
  std::optional<std::chrono::system_clock::time_point> last_scan;
};

// Keys in order "id", "path", "name", "enabled", "max_depth", "last_scan". Fails with
// "path contains invalid UTF-8 characters" when the path is not UTF-8.
Result<Json> to_json(const RootFolder& root);
// A JSON array; one unwritable record fails the whole list.
Result<Json> to_json(const std::vector<RootFolder>& roots);

// RFC 3339 in UTC with a fraction of 3, 6 or 9 digits only when the time has one.
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

// The name a root is shown under when none is given: the last plain component of the path when
// it is UTF-8, else "Unknown".
std::string display_name_of(const std::filesystem::path& path);

// The registry of root folders and the last scanned tree of each. It has no lock of its own:
// callers hold the folder-manager mutex of the application state.
struct FolderManager {
  std::unordered_map<std::string, RootFolder> roots;
  std::unordered_map<std::string, DirectoryNode> tree_cache;
  std::uint64_t max_entries = 10000;
  std::uint32_t max_scan_depth = 100;
  bool parallel_scan = true;

  // Registers under a new random version-4 id and returns it.
  std::string add_root(std::filesystem::path path, std::optional<std::string> name = std::nullopt);
  // Registers under `id` unchanged, replacing a record of the same id (its cached tree stays).
  std::string add_root_with_id(std::string id, std::filesystem::path path,
                               std::optional<std::string> name = std::nullopt);
  std::vector<RootFolder> list_roots() const;
  std::optional<RootFolder> find_root(const std::string& id) const;
  // The cached tree of the id stays in place.
  bool remove_root(const std::string& id);
  void store_tree(const std::string& id, DirectoryNode node);
  std::optional<DirectoryNode> cached_tree(const std::string& id) const;
  void forget_tree(const std::string& id);
};

// The part of `path` below `base`, compared component by component; fails with
// "prefix not found".
Result<std::filesystem::path> relative_to(const std::filesystem::path& base,
                                          const std::filesystem::path& path);

inline constexpr const char* kPrefixNotFound = "prefix not found";

}  // namespace rk
