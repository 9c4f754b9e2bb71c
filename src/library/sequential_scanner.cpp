// SPDX-License-Identifier: MIT
#include "library/sequential_scanner.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/listing.hpp"
#include "platform/dir_enum.hpp"

namespace rk {

namespace {

DirectoryNode scan_sequential(const std::filesystem::path& path, std::int32_t depth,
                              std::int32_t max_depth, const ScanSources& sources,
                              const DirAncestry& self);

// The node of one sub-directory; none for one that leads back to a directory above it. A scan
// of the sub-directory that throws ends there: the sub-directory stands as a leaf, as one that
// cannot be listed does, and the rest of the tree is scanned on.
std::optional<DirectoryNode> scan_child(const std::filesystem::path& path, std::int32_t depth,
                                        std::int32_t max_depth, const ScanSources& sources,
                                        const DirAncestry& parent) {
  try {
    const AncestryStep step = ancestry_step(path, &parent);
    if (step.looped) return std::nullopt;
    return scan_sequential(path, depth, max_depth, sources, step.link);
  } catch (...) {
  }
  try {
    return leaf_node(path);
  } catch (...) {
    return std::nullopt;
  }
}

struct DirectoryScan {
  std::vector<DirectoryNode> children;
  std::vector<VideoInfo> videos;
  std::uint64_t own_videos = 0;
  std::uint64_t own_covers = 0;
};

// Appends what `ls -la` of the directory yields: its videos and its sub-directories, each
// capped per listing.
void add_listing(const std::filesystem::path& directory, std::int32_t depth, std::int32_t max_depth,
                 const ScanSources& sources, const DirAncestry& self, DirectoryScan& scan) {
  auto outcome = run_ls_listing(directory);
  const auto* listed = std::get_if<ListingLines>(&outcome);
  if (listed == nullptr) return;

  std::vector<VideoInfo> videos;
  std::vector<DirectoryNode> subdirectories;
  parse_listing(
      listed->lines,
      [&](const std::string& name) {
        const auto path = listing_entry_path(directory, name);
        if (!path) return false;
        auto video = probe_isolated(sources, *path);
        if (!video) return false;
        videos.push_back(std::move(*video));
        return true;
      },
      [&](const std::string& name) {
        if (const auto path = listing_entry_path(directory, name)) {
          if (auto child = scan_child(*path, depth + 1, max_depth, sources, self)) {
            subdirectories.push_back(std::move(*child));
          }
        }
      });

  scan.own_videos += videos.size();
  std::ranges::move(videos, std::back_inserter(scan.videos));
  std::ranges::move(subdirectories, std::back_inserter(scan.children));
}

DirectoryNode scan_sequential(const std::filesystem::path& path, std::int32_t depth,
                              std::int32_t max_depth, const ScanSources& sources,
                              const DirAncestry& self) {
  if (depth > kSequentialMaxDepth || (max_depth >= 0 && depth >= max_depth)) {
    return leaf_node(path);
  }

  auto enumerator = sources.open_directory(path);
  if (!enumerator) {
    // ls still runs, as for an unreadable entry, but a directory that cannot be enumerated
    // yields a leaf whatever the listing says.
    (void)run_ls_listing(path);
    return leaf_node(path);
  }

  DirectoryScan scan;
  // The enumerator ends after a failed read of the directory stream, and every other error
  // stands for one real entry, so the listings below are bounded by the directory's size.
  while (auto entry = enumerator->next()) {
    if (!*entry) {
      add_listing(path, depth, max_depth, sources, self, scan);
      continue;
    }
    const std::filesystem::path entry_path = path / (*entry)->name;
    switch ((*entry)->kind) {
      case platform::EntryKind::Symlink:
        break;
      case platform::EntryKind::Directory:
        if (auto child = scan_child(entry_path, depth + 1, max_depth, sources, self)) {
          scan.children.push_back(std::move(*child));
        }
        break;
      case platform::EntryKind::Regular:
      case platform::EntryKind::Other: {
        if (!has_video_extension(entry_path)) break;
        auto video = probe_isolated(sources, entry_path);
        if (!video) break;
        if (scan_cover_lookup(video->path)) ++scan.own_covers;
        scan.videos.push_back(std::move(*video));
        ++scan.own_videos;
        break;
      }
    }
  }
  enumerator->close();

  DirectoryNode node = leaf_node(path);
  node.videos = std::move(scan.videos);
  node.children = std::move(scan.children);
  node.video_count = scan.own_videos;
  node.cover_count = scan.own_covers;
  add_subtree_counts_and_cover(node);
  return node;
}

}  // namespace

DirectoryNode scan_directory_sequential(const std::filesystem::path& path, std::int32_t depth,
                                        std::int32_t max_depth, const ScanSources& sources) {
  const AncestryStep top = ancestry_step(path, nullptr);
  return scan_sequential(path, depth, max_depth, sources, top.link);
}

}  // namespace rk
