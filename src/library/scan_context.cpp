// SPDX-License-Identifier: MIT
#include "library/scan_context.hpp"

#include <utility>

#include "media/probe.hpp"

namespace rk {

const ScanSources& default_scan_sources() {
  static const ScanSources sources{&platform::DirEnumerator::open, &probe_video};
  return sources;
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
