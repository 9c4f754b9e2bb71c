// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>

#include "library/directory_node.hpp"
#include "library/scan_context.hpp"

namespace rk {

// The deepest level this scanner lists; it is handed no FolderManager and so no setting.
inline constexpr std::int32_t kSequentialMaxDepth = 100;

// Builds the tree of `path` on the calling thread, one entry after another. Links are left out;
// an entry the enumeration cannot read makes the scanner parse `ls -la` of the directory and
// add what that listing yields. Never fails: every directory yields a node, possibly empty. A
// sub-directory whose scan throws stands as a leaf, a probe that throws leaves out its file, and
// a directory reached again below itself (a bind mount) is left out; only an exception about
// `path` itself reaches the caller.
DirectoryNode scan_directory_sequential(const std::filesystem::path& path, std::int32_t depth,
                                        std::int32_t max_depth,
                                        const ScanSources& sources = default_scan_sources());

}  // namespace rk
