// SPDX-License-Identifier: MIT
#include "library/scan_root.hpp"

#include <cstdio>

#include "core/console.hpp"
#include "library/parallel_scanner.hpp"
#include "library/sequential_scanner.hpp"
#include "platform/text.hpp"

namespace rk {

namespace {

Result<DirectoryNode> scan_found_root(FolderManager& manager, const RootFolder& root,
                                      const std::string& root_id, const ScanSources& sources) {
  Result<DirectoryNode> node;
  if (manager.parallel_scan) {
    std::string line = "[FolderManager] 并行扫描已启用，" + std::string(scan_pool_name()) +
                       " 线程池大小: " + std::to_string(scan_pool_size()) +
                       "，根目录: " + platform::path_text_lossy(root.path);
    print_line(line);
    node = scan_directory_parallel(manager, root.path, 0, root.max_depth, sources);
  } else {
    node = scan_directory_sequential(root.path, 0, root.max_depth, sources);
  }
  if (!node) return node;
  manager.store_tree(root_id, node->clone());
  return node;
}

}  // namespace

Result<DirectoryNode> scan_root(FolderManager& manager, const std::string& root_id,
                                const ScanSources& sources) {
  const auto root = manager.find_root(root_id);
  if (!root) return std::unexpected(AppError::message(kRootNotFound));
  if (!root->enabled) return std::unexpected(AppError::message(kRootDisabled));

  // The scanners only read the manager, and store_tree changes the cache in one step that
  // either happens whole or not at all, so an exception here leaves the registry as it was.
  try {
    return scan_found_root(manager, *root, root_id, sources);
  } catch (...) {
    return std::unexpected(current_exception_error());
  }
}

}  // namespace rk
