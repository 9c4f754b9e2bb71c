// SPDX-License-Identifier: MIT
// What both scanners share besides the tree records: the way they read the disk, the guard
// against link loops and the fence that keeps one failing job from ending a whole scan.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/app_error.hpp"
#include "library/directory_node.hpp"
#include "media/video_info.hpp"
#include "platform/dir_enum.hpp"
#include "platform/fs.hpp"

namespace rk {

// How a scan lists a directory and describes a video file. The defaults are the real ones; a
// caller may hand in others (a test that needs a listing to fail or a probe to throw).
struct ScanSources {
  std::function<Result<platform::DirEnumerator>(const std::filesystem::path&)> open_directory;
  std::function<Result<VideoInfo>(std::filesystem::path)> probe;
};

// DirEnumerator::open and probe_video.
const ScanSources& default_scan_sources();

// `sources` whose probe adds one to `described` (relaxed) for each video it describes, so that
// another thread can follow a running scan of either scanner without taking its locks.
ScanSources counting_described(const ScanSources& sources, std::atomic<std::uint64_t>& described);

// The directories on the way from the root of a scan down to the one being scanned, each by
// the object it is on disk. A directory that is already on this way (reached again through a
// link to itself or to a folder above it) would repeat the same listing until the kernel's
// link limit ends the path, 41 times for one such link and 2^40 times for two, so the scanners
// leave it out, as `find -L` does. Each link lives in the frame of the scan of its directory, which
// outlives the scans below it.
struct DirAncestry {
  std::optional<platform::FileId> id;  // none when the directory's metadata cannot be read
  const DirAncestry* parent = nullptr;

  bool contains(const platform::FileId& other) const;
};

// The link for `path` below `parent`; `looped` is set when `path` leads to a directory already
// on the way.
struct AncestryStep {
  DirAncestry link;
  bool looped = false;
};
AncestryStep ancestry_step(const std::filesystem::path& path, const DirAncestry* parent);

// The path's extension (the path terms' rule), lower-cased, is one of VIDEO_EXTENSIONS.
bool has_video_extension(const std::filesystem::path& path);

// The cover lookup a scanner makes for a video. A scanner is handed no cover registry, so each
// lookup is made on a registry of its own, which is empty.
std::optional<std::filesystem::path> scan_cover_lookup(const std::filesystem::path& video);

// Finishes a node whose videos, children and own counts are in place: adds the children's
// counts, and takes as its cover the lookup's for the first video, or, without videos, the
// first cover found below.
void add_subtree_counts_and_cover(DirectoryNode& node);

// The video a probe yields, or none when it fails or throws: a failure that escapes one probe
// (out of memory reading its output) leaves out that one file, like a file whose metadata
// cannot be read.
std::optional<VideoInfo> probe_isolated(const ScanSources& sources, std::filesystem::path path);

}  // namespace rk
