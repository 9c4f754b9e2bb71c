// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "core/json.hpp"
#include "media/video_info.hpp"

namespace rk {

// One directory of a scanned tree. A node owns its whole subtree; copies are deep.
struct DirectoryNode {
  std::string name;  // last plain component, or "Unknown"
  std::string path;  // the full path as text, invalid parts replaced by U+FFFD
  bool is_directory = true;
  std::vector<DirectoryNode> children;
  std::vector<VideoInfo> videos;
  std::uint64_t cover_count = 0;
  std::uint64_t video_count = 0;  // this directory and everything below it
  std::optional<std::filesystem::path> cover_path;
  std::optional<Timestamp> modified_time;

  DirectoryNode clone() const;
};

// The nine keys in field order, nested to any depth. Paths that are not UTF-8 ("cover_path" and
// the videos' "path") are written with U+FFFD in place of each invalid part, so one odd file
// name never makes a whole tree unwritable. It never fails; the result type is the one every
// record's JSON form shares.
Result<Json> to_json(const DirectoryNode& node);

// A node for a directory that is not listed: name, path and modification time only. Does not
// check that the path exists or is a directory.
DirectoryNode leaf_node(const std::filesystem::path& path);

// Depth-first, pre-order: a node's own cover wins over its subtree, an earlier sibling's whole
// subtree over a later sibling.
std::optional<std::filesystem::path> first_cover_in_subtree(
    const std::vector<DirectoryNode>& nodes);

std::vector<DirectoryNode> clone_node_list(const std::vector<DirectoryNode>& nodes);

}  // namespace rk
