// SPDX-License-Identifier: MIT
// Both scanners against failures that must not take a whole scan with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "library/folder_manager.hpp"
#include "library/parallel_scanner.hpp"
#include "library/scan_context.hpp"
#include "library/scan_root.hpp"
#include "library/scan_tree.hpp"
#include "library/sequential_scanner.hpp"
#include "platform/dir_enum.hpp"

namespace fs = std::filesystem;
using rk::DirectoryNode;
using rk::FolderManager;
using rk::ScanSources;
using rk::platform::DirEnumerator;

namespace {

struct Scanner {
  const char* name;
  bool parallel;
};
const Scanner kScanners[] = {{"parallel", true}, {"sequential", false}};

DirectoryNode scan_with(const Scanner& scanner, const fs::path& root, const ScanSources& sources) {
  if (scanner.parallel) {
    auto node = rk::scan_directory_parallel(FolderManager{}, root, 0, -1, sources);
    EXPECT_TRUE(node.has_value()) << node.error().text;
    return node ? std::move(*node) : DirectoryNode{};
  }
  return rk::scan_directory_sequential(root, 0, -1, sources);
}

// A stand-in for a probe or a listing that runs out of memory.
[[noreturn]] void out_of_memory() { throw std::bad_alloc(); }

TEST(ScanJobs, AJobThatThrowsEndsOnlyItself) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "a.mp4", "");
  rk::test::write_file(root / "bad.mp4", "");
  rk::test::write_file(root / "good" / "c.mp4", "");
  rk::test::write_file(root / "broken" / "d.mp4", "");
  // Enough siblings that a job cancelled alongside the failing one would show.
  for (int i = 0; i < 8; ++i)
    rk::test::write_file(root / ("more" + std::to_string(i)) / "e.mp4", "");

  ScanSources sources = rk::default_scan_sources();
  sources.probe = [](fs::path path) {
    if (path.filename() == "bad.mp4") out_of_memory();
    return rk::default_scan_sources().probe(std::move(path));
  };
  sources.open_directory = [](const fs::path& dir) {
    if (dir.filename() == "broken") out_of_memory();
    return DirEnumerator::open(dir);
  };
  for (const Scanner& scanner : kScanners) {
    SCOPED_TRACE(scanner.name);
    const DirectoryNode node = scan_with(scanner, root.path(), sources);
    EXPECT_EQ(rk::test::video_names(node), std::vector<std::string>{"a.mp4"});
    std::vector<std::string> children = rk::test::child_names(node);
    // The parallel scanner drops the failed sub-directory as it drops any failed job; the
    // sequential one keeps it as a leaf, as it keeps a directory it cannot list.
    const bool kept = std::erase(children, "broken") == 1;
    EXPECT_EQ(kept, !scanner.parallel);
    if (kept) {
      const DirectoryNode* broken = rk::test::find_child(node, "broken");
      EXPECT_TRUE(broken->children.empty() && broken->videos.empty());
    }
    EXPECT_EQ(children.size(), 9u);
    EXPECT_EQ(node.video_count, 1u + 1u + 8u);
  }
}

TEST(ScanJobs, RootThatThrowsFailsTheScanAndKeepsTheCachedTree) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "a.mp4", "");
  ScanSources sources = rk::default_scan_sources();
  sources.open_directory = [](const fs::path&) -> rk::Result<DirEnumerator> { out_of_memory(); };
  for (const Scanner& scanner : kScanners) {
    SCOPED_TRACE(scanner.name);
    FolderManager manager;
    manager.parallel_scan = scanner.parallel;
    const std::string id = manager.add_root(root.path());
    ASSERT_TRUE(rk::scan_root(manager, id).has_value());
    const auto failed = rk::scan_root(manager, id, sources);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text, "Cannot allocate memory (os error 12)");
    EXPECT_EQ(manager.cached_tree(id)->video_count, 1u);
  }
}

}  // namespace
