// SPDX-License-Identifier: MIT
#include "library/scan_context.hpp"

#include <utility>

#include "media/probe.hpp"

namespace rk {

const ScanSources& default_scan_sources() {
  static const ScanSources sources{&platform::DirEnumerator::open, &probe_video};
  return sources;
}

bool DirAncestry::contains(const platform::FileId& other) const {
  for (const DirAncestry* link = this; link != nullptr; link = link->parent) {
    if (link->id == other) return true;
  }
  return false;
}

AncestryStep ancestry_step(const std::filesystem::path& path, const DirAncestry* parent) {
  AncestryStep step;
  step.link.parent = parent;
  if (const auto meta = platform::metadata(path)) {
    step.link.id = meta->id;
    step.looped = parent != nullptr && parent->contains(meta->id);
  }
  return step;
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
