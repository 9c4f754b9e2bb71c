// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "core/app_error.hpp"
#include "library/directory_node.hpp"
#include "library/folder_manager.hpp"
#include "library/scan_context.hpp"

namespace rk {

inline constexpr const char* kRootNotFound = "根文件夹不存在";
inline constexpr const char* kRootDisabled = "根文件夹已禁用";

// Scans the registered root with the scanner the manager selects and keeps a copy of the tree
// as the root's cached tree. Blocks until the whole tree is built. A failed scan leaves the
// cached tree as it was; so does one that throws, which fails with the exception's text (out of
// memory as the system's text), so that the registry is never left to look half-changed.
Result<DirectoryNode> scan_root(FolderManager& manager, const std::string& root_id,
                                const ScanSources& sources = default_scan_sources());

}  // namespace rk
