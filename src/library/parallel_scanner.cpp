// SPDX-License-Identifier: MIT
#include "library/parallel_scanner.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/console.hpp"
#include "library/listing.hpp"
#include "media/cover_manager.hpp"
#include "platform/text.hpp"
#include "platform/thread_info.hpp"

namespace rk {

namespace {

bool beyond_depth_limit(const FolderManager& manager, std::int32_t depth, std::int32_t max_depth) {
  if (static_cast<std::int64_t>(depth) > static_cast<std::int64_t>(manager.max_scan_depth)) {
    return true;
  }
  return max_depth >= 0 && depth >= max_depth;
}

// The first entry of a fresh enumeration of `directory` whose path is `target`.
std::optional<ScanEntry> find_again(const std::filesystem::path& directory,
                                    const std::filesystem::path& target,
                                    const ScanSources& sources) {
  auto enumerator = sources.open_directory(directory);
  if (!enumerator) return std::nullopt;
  while (auto entry = enumerator->next()) {
    if (!*entry) continue;
    std::filesystem::path path = directory / (*entry)->name;
    if (PathKeyEqual{}(path, target)) return ScanEntry{std::move(path), (*entry)->kind};
  }
  return std::nullopt;
}

// The directory's entries in enumeration order, at most `max_entries`, errors skipped; or, when
// it cannot be enumerated, what the listing fallback finds.
Result<std::vector<ScanEntry>> take_entries(const std::filesystem::path& directory,
                                            std::uint64_t max_entries, const ScanSources& sources) {
  auto enumerator = sources.open_directory(directory);
  if (!enumerator) return listing_fallback_entries(directory, max_entries, sources);
  std::vector<ScanEntry> entries;
  while (entries.size() < max_entries) {
    auto entry = enumerator->next();
    if (!entry) break;
    if (!*entry) continue;
    entries.push_back({directory / (*entry)->name, (*entry)->kind});
  }
  return entries;
}

std::string thread_label() {
  auto name = platform::current_thread_name();
  return std::to_string(platform::current_thread_id()) +
         " (name=" + (name ? *name : std::string("unnamed")) + ")";
}

Result<DirectoryNode> scan_level(const FolderManager& manager, const std::filesystem::path& path,
                                 std::int32_t depth, std::int32_t max_depth,
                                 const ScanSources& sources, const DirAncestry& self);

}  // namespace

std::optional<VideoInfo> probe_if_video(const ScanEntry& entry, const ScanSources& sources) {
  if (!has_video_extension(entry.path)) return std::nullopt;
  return probe_isolated(sources, entry.path);
}

bool is_scanned_as_directory(const ScanEntry& entry) {
  return entry.kind == platform::EntryKind::Directory || entry.kind == platform::EntryKind::Symlink;
}

std::string_view scan_pool_name() { return "oneTBB"; }

std::size_t scan_pool_size() {
  return static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
}

Result<std::vector<ScanEntry>> listing_fallback_entries(const std::filesystem::path& directory,
                                                        std::uint64_t max_entries,
                                                        const ScanSources& sources) {
  auto outcome = run_ls_listing(directory);
  if (auto* not_started = std::get_if<ListingNotStarted>(&outcome)) {
    return std::unexpected(std::move(not_started->error));
  }
  std::vector<ScanEntry> entries;
  const auto* listed = std::get_if<ListingLines>(&outcome);
  if (listed == nullptr) return entries;
  for (const std::string& line : listed->lines) {
    if (entries.size() >= max_entries) break;
    const auto name = listing_entry_name(line);
    if (!name || *name == "." || *name == "..") continue;
    const auto target = listing_entry_path(directory, *name);
    if (!target) continue;
    if (auto entry = find_again(directory, *target, sources)) entries.push_back(std::move(*entry));
  }
  return entries;
}

Result<DirectoryNode> scan_directory_parallel(const FolderManager& manager,
                                              const std::filesystem::path& path, std::int32_t depth,
                                              std::int32_t max_depth, const ScanSources& sources) {
  const AncestryStep top = ancestry_step(path, nullptr);
  return scan_level(manager, path, depth, max_depth, sources, top.link);
}

namespace {

Result<DirectoryNode> scan_level(const FolderManager& manager, const std::filesystem::path& path,
                                 std::int32_t depth, std::int32_t max_depth,
                                 const ScanSources& sources, const DirAncestry& self) {
  if (beyond_depth_limit(manager, depth, max_depth)) return leaf_node(path);

  auto entries = take_entries(path, manager.max_entries, sources);
  if (!entries) return std::unexpected(std::move(entries.error()));

  std::vector<ScanEntry> files;
  std::vector<ScanEntry> subdirectories;
  for (ScanEntry& entry : *entries) {
    (is_scanned_as_directory(entry) ? subdirectories : files).push_back(std::move(entry));
  }

  // Each probe is a child process, so one file per task keeps every worker busy; a file that is
  // no video costs its task only the extension check. The results land by index, which keeps the
  // order of the file entries whatever order the probes finish in.
  std::vector<std::optional<VideoInfo>> probed(files.size());
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, files.size(), 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          probed[i] = probe_if_video(files[i], sources);
        }
      },
      tbb::simple_partitioner());

  SharedResultList results;
  {
    tbb::task_group scope;
    scan_subdirectories_in_parallel(scope, subdirectories, manager, depth + 1, max_depth, results,
                                    sources, self);
    scope.wait();
  }

  DirectoryNode node = leaf_node(path);
  for (auto& video : probed) {
    if (video) node.videos.push_back(std::move(*video));
  }
  node.children = std::move(results.nodes);
  node.video_count = node.videos.size();
  add_subtree_counts_and_cover(node);
  return node;
}

}  // namespace

void scan_subdirectories_in_parallel(tbb::task_group& scope,
                                     const std::vector<ScanEntry>& subdirectories,
                                     const FolderManager& manager, std::int32_t depth,
                                     std::int32_t max_depth, SharedResultList& results,
                                     const ScanSources& sources, const DirAncestry& parent) {
  for (const ScanEntry& entry : subdirectories) {
    scope.run([&manager, &results, &sources, &parent, path = entry.path, depth, max_depth] {
      scan_subdirectory_job(path, manager, results, depth, max_depth, sources, parent);
    });
  }
}

void scan_subdirectory_job(const std::filesystem::path& path, const FolderManager& manager,
                           SharedResultList& results, std::int32_t depth, std::int32_t max_depth,
                           const ScanSources& sources, const DirAncestry& parent) {
  // Whatever goes wrong in a job stays in it. An exception let out of a pool job would cancel
  // its siblings and unwind the whole scan into the command, past both registry locks, which
  // would then count as poisoned although a scan changes neither registry. Caught here, it
  // drops this one sub-directory, like a scan that failed.
  try {
    if (depth == 1) {
      print_line("[FolderManager] 扫描子目录(depth=1): " + platform::path_text_lossy(path) +
                 " 在线程: " + thread_label());
    }
    const AncestryStep step = ancestry_step(path, &parent);
    if (step.looped) return;
    auto node = scan_level(manager, path, depth, max_depth, sources, step.link);
    if (!node) return;
    std::lock_guard lock(results.mutex);
    results.nodes.push_back(std::move(*node));
  } catch (...) {
  }
}

}  // namespace rk
