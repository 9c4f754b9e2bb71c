// SPDX-License-Identifier: MIT
#include "library/scan_root.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/folder_manager.hpp"
#include "library/parallel_scanner.hpp"
#include "library/scan_tree.hpp"

namespace fs = std::filesystem;
using rk::DirectoryNode;
using rk::FolderManager;
using rk::scan_root;

TEST(ScanRoot, UnknownAndDisabledRootsFailAndKeepTheCachedTree) {
  rk::test::TempDir root;
  FolderManager manager;
  const std::string id = manager.add_root(root.path());
  DirectoryNode earlier;
  earlier.name = "earlier";
  manager.store_tree(id, earlier);
  // A tree is cached under "nope" although no root has that id. The scan must still fail on the
  // root lookup.
  manager.store_tree("nope", earlier);

  const auto unknown = scan_root(manager, "nope");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text, "根文件夹不存在");
  EXPECT_EQ(unknown.error().kind, rk::AppError::Kind::Message);

  manager.roots.at(id).enabled = false;
  const auto disabled = scan_root(manager, id);
  ASSERT_FALSE(disabled.has_value());
  EXPECT_EQ(disabled.error().text, "根文件夹已禁用");
  // Neither failure touched the cache: both entries still hold the earlier tree.
  EXPECT_EQ(manager.cached_tree(id)->name, "earlier");
  EXPECT_EQ(manager.cached_tree("nope")->name, "earlier");
}

TEST(ScanRoot, StoresACopyAndPrintsThePoolLine) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "a.mp4", "");
  FolderManager manager;
  const std::string id = manager.add_root(root.path());

  testing::internal::CaptureStdout();
  const auto first = scan_root(manager, id);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first.has_value());
  // One pool line is printed per scan. It carries the pool size and the root path.
  EXPECT_EQ(out, "[FolderManager] 并行扫描已启用，oneTBB 线程池大小: " +
                     std::to_string(rk::scan_pool_size()) + "，根目录: " + root.path().string() +
                     "\n");
  EXPECT_GE(rk::scan_pool_size(), 1u);
  EXPECT_EQ(manager.cached_tree(id)->video_count, 1u);

  // A second scan replaces the cached tree; the returned node and the cache are separate.
  rk::test::write_file(root / "b.mp4", "");
  testing::internal::CaptureStdout();
  auto second = scan_root(manager, id);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(second.has_value());
  // Clearing the returned node's videos leaves the cache at two videos, which shows the two are
  // separate copies.
  second->videos.clear();
  EXPECT_EQ(manager.cached_tree(id)->video_count, 2u);
  EXPECT_EQ(manager.cached_tree(id)->videos.size(), 2u);
}

TEST(ScanRoot, FailedScanReportsTheCauseAndKeepsTheEarlierTree) {
  rk::test::TempDir root;
  FolderManager manager;
  // The root points at a path that was never created, so it cannot be enumerated.
  const std::string id = manager.add_root(root / "gone");
  DirectoryNode earlier;
  earlier.name = "earlier";
  manager.store_tree(id, earlier);
  {
    // The root cannot be enumerated and no ls is found.
    rk::test::StubProbe probe(false);
    testing::internal::CaptureStdout();
    const auto failed = scan_root(manager, id);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failed.has_value());
    // Without ls the scan fails with the program lookup error. The cached earlier tree is kept.
    EXPECT_EQ(failed.error().text, "program not found");
    EXPECT_EQ(manager.cached_tree(id)->name, "earlier");
  }
  // With ls it runs, fails on the missing directory, and the root yields an empty node.
  testing::internal::CaptureStdout();
  const auto empty = scan_root(manager, id);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(empty.has_value());
  // The node takes its name from the last path component. It has no modified time because the
  // directory does not exist, and it still replaces the cache.
  EXPECT_EQ(empty->name, "gone");
  EXPECT_FALSE(empty->modified_time.has_value());
  EXPECT_EQ(manager.cached_tree(id)->name, "gone");
}

TEST(ScanRoot, DepthLimitOfTheRoot) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "top.mp4", "");
  rk::test::write_file(root / "sub" / "inner.mp4", "");
  rk::test::write_file(root / "sub" / "deeper" / "x.mp4", "");
  // In these cases, depth 0 lists nothing below the root, 1 adds top.mp4 and sub as a leaf, 2 adds
  // inner.mp4, and -1 lists all three videos. Both scanners must agree on every row.
  const struct {
    std::int32_t max_depth;
    bool parallel;
    std::uint64_t video_count;
    int depth;
  } cases[] = {
      {0, true, 0, 0},  {1, true, 1, 1},  {2, true, 2, 2},  {-1, true, 3, 2},
      {0, false, 0, 0}, {1, false, 1, 1}, {2, false, 2, 2}, {-1, false, 3, 2},
  };
  for (const auto& c : cases) {
    // A fresh manager per case keeps cached trees and settings from carrying over between rows.
    FolderManager manager;
    manager.parallel_scan = c.parallel;
    const std::string id = manager.add_root(root.path());
    manager.roots.at(id).max_depth = c.max_depth;
    testing::internal::CaptureStdout();
    const auto node = scan_root(manager, id);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string label =
        "max_depth " + std::to_string(c.max_depth) + (c.parallel ? " parallel" : " sequential");
    ASSERT_TRUE(node.has_value()) << label;
    EXPECT_EQ(node->video_count, c.video_count) << label;
    EXPECT_EQ(rk::test::tree_depth(*node), c.depth) << label;
    // The root gets a modified time even at depth 0, where nothing below it is listed.
    EXPECT_TRUE(node->modified_time.has_value()) << label;
    EXPECT_EQ(manager.cached_tree(id)->video_count, c.video_count) << label;
    if (c.max_depth == 1) {
      // The sub-directory is there, as a leaf.
      ASSERT_EQ(node->children.size(), 1u) << label;
      EXPECT_EQ(node->children[0].name, "sub");
      EXPECT_TRUE(node->children[0].modified_time.has_value());
      EXPECT_TRUE(node->children[0].videos.empty());
    }
    // The sequential scanner prints no pool line.
    EXPECT_EQ(out.find("并行扫描已启用") != std::string::npos, c.parallel) << label;
  }
}
