// SPDX-License-Identifier: MIT
#include "commands/scan_commands.hpp"

#include <atomic>
#include <utility>

#include "core/console.hpp"
#include "library/scan_root.hpp"
#include "media/cover_manager.hpp"
#include "platform/text.hpp"

namespace rk {

// The page's command always scans through default_scan_sources; scan_directory_with lets other
// sources be passed in.
CommandResult<DirectoryNode> scan_directory(AppState& state, std::string root_id) {
  return scan_directory_with(state, std::move(root_id), default_scan_sources());
}

CommandResult<DirectoryNode> scan_directory_with(AppState& state, std::string root_id,
                                                 const ScanSources& sources) {
  print_line("开始扫描目录，root_id: " + root_id);
  // Both locks are held for the whole scan; the handles are released in reverse order of
  // declaration, the cover manager first.
  auto folders = lock_folder_manager(state);
  if (!folders) {
    return std::unexpected(folders.error());
  }
  auto covers = lock_cover_manager(state);
  if (!covers) {
    return std::unexpected(covers.error());
  }
  // Reset only once the locks are held: a scan waiting for them must not reset the running
  // scan's count.
  state.videos_described.store(0, std::memory_order_relaxed);
  auto root = (*folders)->find_root(root_id);
  if (!root) {
    print_line("未找到根文件夹: " + root_id);
    return std::unexpected(std::string("未找到根文件夹"));
  }
  // Covers under the root's path are scanned before the directory tree is built.
  scan_covers(**covers, root->path);
  print_line("封面文件扫描完成");
  // counting_described ties the sources to state.videos_described, the counter get_scan_progress
  // reads without a lock.
  auto tree = scan_root(**folders, root_id, counting_described(sources, state.videos_described));
  if (!tree) {
    std::string message = "构建目录树失败: " + tree.error().text;
    print_line(message);
    return std::unexpected(std::move(message));
  }
  return std::move(*tree);
}

// Runs as a task, and only the root's cached tree is touched: no disk is read, and the reply is
// null.
CommandResult<void> rescan_directory(AppState& state, std::string root_id) {
  auto folders = lock_folder_manager(state);
  if (!folders) {
    return std::unexpected(folders.error());
  }
  auto root = (*folders)->find_root(root_id);
  if (!root) {
    return std::unexpected(std::string("根文件夹不存在"));
  }
  print_line("重新扫描根文件夹: " + root->name + " (" + platform::path_text_lossy(root->path) +
             ")");
  (*folders)->forget_tree(root_id);
  return {};
}

CommandResult<std::uint64_t> get_scan_progress(AppState& state) {
  // A relaxed load may lag slightly behind a running scan; it takes no lock, which is why it may
  // be answered at once.
  return state.videos_described.load(std::memory_order_relaxed);
}

CommandResult<std::optional<DirectoryNode>> get_directory_tree(AppState& state,
                                                               std::string root_id) {
  auto folders = lock_folder_manager(state);
  if (!folders) {
    return std::unexpected(folders.error());
  }
  // An empty optional reaches the page as null.
  return (*folders)->cached_tree(root_id);
}

}  // namespace rk
