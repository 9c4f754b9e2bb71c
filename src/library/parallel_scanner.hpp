// SPDX-License-Identifier: MIT
#pragma once

#include <tbb/task_group.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "library/directory_node.hpp"
#include "library/folder_manager.hpp"
#include "library/scan_context.hpp"
#include "platform/dir_enum.hpp"

namespace rk {

// One taken entry of a scanned directory: its path and the type the enumeration reported.
struct ScanEntry {
  std::filesystem::path path;
  platform::EntryKind kind = platform::EntryKind::Other;
};

// A sub-directory is whatever the enumeration marks as a directory or as a symbolic link, wherever
// the link points: a link to a file is sorted out by the listing fallback.
bool is_scanned_as_directory(const ScanEntry& entry);

// The per-file step of a directory's video pass, and the one place the extension rule is applied:
// a file whose extension (lower-cased) is one of VIDEO_EXTENSIONS is probed; anything else, and a
// video whose probe fails, yields nothing.
std::optional<VideoInfo> probe_if_video(const ScanEntry& entry,
                                        const ScanSources& sources = default_scan_sources());

// The finished nodes of one directory's sub-directory jobs, in the order the jobs finished.
struct SharedResultList {
  std::mutex mutex;
  std::vector<DirectoryNode> nodes;
};

// The data-parallel pool the scans run on.
std::string_view scan_pool_name();
std::size_t scan_pool_size();

// Lists one directory, probes its videos and scans its sub-directories on the pool, and returns
// once all of that has finished. Runs on any thread, pool workers included; a waiting pool
// thread runs other pool work meanwhile, so nesting as deep as the depth limit is safe.
// Only what goes wrong with `path` itself reaches the caller, as an error or an exception.
Result<DirectoryNode> scan_directory_parallel(const FolderManager& manager,
                                              const std::filesystem::path& path, std::int32_t depth,
                                              std::int32_t max_depth,
                                              const ScanSources& sources = default_scan_sources());

// Queues one scan_subdirectory_job per entry, in order, on `scope`; `parent` is the directory
// whose sub-directories they are.
void scan_subdirectories_in_parallel(tbb::task_group& scope,
                                     const std::vector<ScanEntry>& subdirectories,
                                     const FolderManager& manager, std::int32_t depth,
                                     std::int32_t max_depth, SharedResultList& results,
                                     const ScanSources& sources, const DirAncestry& parent);

// Scans one sub-directory and appends its node to `results`. A scan that fails or throws leaves
// it out, and so does a sub-directory that leads back to a directory on the way to it.
void scan_subdirectory_job(const std::filesystem::path& path, const FolderManager& manager,
                           SharedResultList& results, std::int32_t depth, std::int32_t max_depth,
                           const ScanSources& sources, const DirAncestry& parent);

// The entries of a directory that cannot be enumerated, rebuilt from `ls -la`: each listed name
// counts only when a fresh enumeration finds it. Fails when ls cannot be started.
Result<std::vector<ScanEntry>> listing_fallback_entries(
    const std::filesystem::path& directory, std::uint64_t max_entries,
    const ScanSources& sources = default_scan_sources());

}  // namespace rk
