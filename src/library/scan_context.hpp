// SPDX-License-Identifier: MIT
// What both scanners share besides the tree records.
#pragma once

#include <filesystem>
#include <functional>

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

}  // namespace rk
