// SPDX-License-Identifier: MIT
// What both scanners share besides the tree records: the way they read the disk and the fence
// that keeps one failing probe from ending a whole scan.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/app_error.hpp"
#include "media/video_info.hpp"
#include "platform/dir_enum.hpp"

namespace rk {

// How a scan lists a directory and describes a video file. The defaults are the real ones; a
// caller may hand in others (a test that needs a listing to fail or a probe to throw).
struct ScanSources {
  std::function<Result<platform::DirEnumerator>(const std::filesystem::path&)> open_directory;
  std::function<Result<VideoInfo>(std::filesystem::path)> probe;
};

// DirEnumerator::open and probe_video.
const ScanSources& default_scan_sources();

// The video a probe yields, or none when it fails or throws: a failure that escapes one probe
// (out of memory reading its output) leaves out that one file, like a file whose metadata
// cannot be read.
std::optional<VideoInfo> probe_isolated(const ScanSources& sources, std::filesystem::path path);

}  // namespace rk
