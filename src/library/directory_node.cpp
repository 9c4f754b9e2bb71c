// SPDX-License-Identifier: MIT
#include "library/directory_node.hpp"

#include "media/path_terms.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace rk {

namespace {

// Copies, serializes and builds the nodes of a scanned directory tree. to_json recurses through
// the children before it assembles a node's nine keys. Video and cover paths that are not UTF-8
// fall back to lossy text, so serialization has no failing path. leaf_node fills only the name,
// path and modification time from the file system. first_cover_in_subtree returns the first cover
// path it meets in a depth-first walk.
Json lossy_path_json(const std::filesystem::path& path) {
  return Json(platform::path_text_lossy(path));
}

Json video_json(const VideoInfo& video) {
  if (auto json = to_json(video)) return *std::move(json);
  // The only failure of a video's form is a path that is not UTF-8: inside a tree it is written
  // lossily, like the node paths, rather than failing the whole tree.
  VideoInfo copy = video;
  copy.path = platform::path_text_lossy(video.path);
  if (auto json = to_json(copy)) return *std::move(json);
  return Json(nullptr);  // unreachable: the copy's path is valid UTF-8
}

}  // namespace

DirectoryNode DirectoryNode::clone() const {
  DirectoryNode copy;
  copy.name = name;
  copy.path = path;
  copy.is_directory = is_directory;
  // Children are cloned recursively through clone_node_list, so the copy shares no nested node
  // with the original.
  copy.children = clone_node_list(children);
  copy.videos = clone_video_list(videos);
  copy.cover_count = cover_count;
  copy.video_count = video_count;
  copy.cover_path = cover_path;
  copy.modified_time = modified_time;
  return copy;
}

std::vector<DirectoryNode> clone_node_list(const std::vector<DirectoryNode>& nodes) {
  std::vector<DirectoryNode> copies;
  copies.reserve(nodes.size());
  for (const DirectoryNode& node : nodes) copies.push_back(node.clone());
  return copies;
}

Result<Json> to_json(const DirectoryNode& node) {
  Json children = Json::array();
  // Each recursive call yields a value because this function has no error return; recursion goes
  // as deep as the tree does.
  for (const DirectoryNode& child : node.children) children.push_back(*to_json(child));
  Json videos = Json::array();
  for (const VideoInfo& video : node.videos) videos.push_back(video_json(video));

  Json json = Json::object();
  json["name"] = node.name;
  json["path"] = node.path;
  json["is_directory"] = node.is_directory;
  json["children"] = std::move(children);
  json["videos"] = std::move(videos);
  json["cover_count"] = node.cover_count;
  json["video_count"] = node.video_count;
  // A cover path is written lossily, like the node paths, and an absent cover is written as null.
  json["cover_path"] = node.cover_path ? lossy_path_json(*node.cover_path) : Json(nullptr);
  json["modified_time"] = to_json(node.modified_time);
  return json;
}

DirectoryNode leaf_node(const std::filesystem::path& path) {
  DirectoryNode node;
  // A failed metadata read leaves modified_time empty rather than failing the node.
  if (auto meta = platform::metadata(path)) node.modified_time = meta->modified;
  node.path = platform::path_text_lossy(path);
  const std::optional<std::string> name = file_name(path);
  node.name = name && platform::is_valid_utf8(*name) ? *name : "Unknown";
  return node;
}

std::optional<std::filesystem::path> first_cover_in_subtree(
    const std::vector<DirectoryNode>& nodes) {
  for (const DirectoryNode& node : nodes) {
    if (node.cover_path) return node.cover_path;
    if (!node.children.empty()) {
      if (auto found = first_cover_in_subtree(node.children)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace rk
