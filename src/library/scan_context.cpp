// SPDX-License-Identifier: MIT
#include "library/scan_context.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "media/cover_manager.hpp"
#include "media/media_types.hpp"
#include "media/path_terms.hpp"
#include "media/probe.hpp"
#include "platform/text.hpp"

namespace rk {

// Built once on first call, then the same object is returned to every caller.
const ScanSources& default_scan_sources() {
  static const ScanSources sources{&platform::DirEnumerator::open, &probe_video};
  return sources;
}

ScanSources counting_described(const ScanSources& sources, std::atomic<std::uint64_t>& described) {
  // The wrapper keeps a copy of the inner probe but only a reference to `described`, so that
  // counter must outlive the returned sources. A probe that fails or throws adds nothing.
  return {sources.open_directory, [probe = sources.probe, &described](std::filesystem::path path) {
            auto video = probe(std::move(path));
            if (video) described.fetch_add(1, std::memory_order_relaxed);
            return video;
          }};
}

bool DirAncestry::contains(const platform::FileId& other) const {
  // The walk starts at this link itself, so a directory matches its own id; a link without an id
  // matches nothing.
  for (const DirAncestry* link = this; link != nullptr; link = link->parent) {
    if (link->id == other) return true;
  }
  return false;
}

AncestryStep ancestry_step(const std::filesystem::path& path, const DirAncestry* parent) {
  AncestryStep step;
  step.link.parent = parent;
  // Unreadable metadata leaves `id` empty and `looped` false, so the directory is still scanned. A
  // root step (null parent) is never looped.
  if (const auto meta = platform::metadata(path)) {
    step.link.id = meta->id;
    step.looped = parent != nullptr && parent->contains(meta->id);
  }
  return step;
}

bool has_video_extension(const std::filesystem::path& path) {
  const auto ext = extension(path);
  if (!ext) return false;
  // Lower-casing lets an upper-case extension such as one from "CLIP.MKV" match its lower-case
  // entry.
  const std::string lowered = platform::to_lower(platform::to_utf8_lossy(*ext));
  return std::ranges::find(VIDEO_EXTENSIONS, std::string_view(lowered)) != VIDEO_EXTENSIONS.end();
}

std::optional<std::filesystem::path> scan_cover_lookup(const std::filesystem::path& video) {
  const CoverManager registry;
  auto cover = cover_for_video(registry, video);
  if (!cover) return std::nullopt;
  return std::move(cover->path);
}

void add_subtree_counts_and_cover(DirectoryNode& node) {
  // Children must already be finished; running this twice on a node would add their counts again.
  for (const DirectoryNode& child : node.children) {
    node.video_count += child.video_count;
    node.cover_count += child.cover_count;
  }
  if (!node.videos.empty()) {
    node.cover_path = scan_cover_lookup(node.videos.front().path);
  } else if (!node.children.empty()) {
    node.cover_path = first_cover_in_subtree(node.children);
  }
}

std::optional<VideoInfo> probe_isolated(const ScanSources& sources, std::filesystem::path path) {
  try {
    auto video = sources.probe(std::move(path));
    if (!video) return std::nullopt;
    return std::move(*video);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace rk
