// SPDX-License-Identifier: MIT
// Both scanners over the same trees: what they agree on, and row by row where they differ.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/scan_tree.hpp"

namespace fs = std::filesystem;
using rk::DirectoryNode;
using rk::test::child_names;
using rk::test::find_child;
using rk::test::kScanners;
using rk::test::scan_with;
using rk::test::Scanner;
using rk::test::video_names;

namespace {

const Scanner& kParallel = kScanners[0];
const Scanner& kSequential = kScanners[1];

TEST(BothScanners, ScanTheLibraryWithRealProbes) {
  rk::test::TempDir root;
  rk::test::make_library(root.path());
  const struct {
    const Scanner& scanner;
    std::vector<std::string> children;
    std::uint64_t video_count;
  } rows[] = {
      // Directory links count as sub-directories and file links too (as empty nodes, since ls
      // lists a link to a file without a line of content). Videos: a, b, .hidden, broken +
      // sub1 (c, deep/d) + .dotdir (e) + link_dir (c, deep/d again).
      {kParallel, {".dotdir", "link_dir", "link_file.mp4", "sub1", "sub2"}, 9},
      // Links are left out: a, b, .hidden, broken, c, d, e.
      {kSequential, {".dotdir", "sub1", "sub2"}, 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scanner.name);
    const DirectoryNode node = scan_with(row.scanner, root.path());
    EXPECT_EQ(node.name, root.path().filename().string());
    EXPECT_EQ(node.path, root.path().string());
    EXPECT_TRUE(node.modified_time.has_value());
    EXPECT_EQ(child_names(node), row.children);
    EXPECT_EQ(video_names(node), rk::test::enumeration_order(root.path(), rk::test::is_video_file));
    EXPECT_EQ(node.video_count, row.video_count);
    EXPECT_EQ(node.cover_count, 0u);
    EXPECT_FALSE(node.cover_path.has_value());

    for (const rk::VideoInfo& video : node.videos) {
      if (video.name == "broken.mp4") {
        EXPECT_EQ(video.container_format, "");
        EXPECT_FALSE(video.duration.has_value());
        EXPECT_FALSE(video.codec.has_value());
      } else {
        EXPECT_EQ(video.codec, "h264") << video.name;
        EXPECT_EQ(video.resolution, (std::pair<std::uint32_t, std::uint32_t>{160, 120}));
      }
      if (video.name == "b.MKV") {
        EXPECT_EQ(video.container_format, "MKV");
      }
    }

    const DirectoryNode* sub1 = find_child(node, "sub1");
    ASSERT_NE(sub1, nullptr);
    EXPECT_EQ(sub1->video_count, 2u);
    EXPECT_EQ(video_names(*sub1), (std::vector<std::string>{"c.mp4"}));
    ASSERT_EQ(sub1->children.size(), 1u);
    EXPECT_EQ(video_names(sub1->children[0]), (std::vector<std::string>{"d.avi"}));
    EXPECT_EQ(find_child(node, ".dotdir")->video_count, 1u);

    // Where links are scanned, the linked folder stands under the link's own path.
    if (const DirectoryNode* link_dir = find_child(node, "link_dir")) {
      EXPECT_EQ(link_dir->path, (root / "link_dir").string());
      EXPECT_EQ(link_dir->video_count, 2u);
      EXPECT_EQ(link_dir->videos.at(0).path, root / "link_dir" / "c.mp4");
    }
    if (const DirectoryNode* link_file = find_child(node, "link_file.mp4")) {
      EXPECT_TRUE(link_file->children.empty());
      EXPECT_TRUE(link_file->videos.empty());
    }
  }
}

TEST(BothScanners, DeepChainStopsAtTheScanDepthEvenOnATinyPool) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::make_chain(root.path(), 150);
  const struct {
    const Scanner& scanner;
    std::size_t threads;  // 0: the pool as it is
  } rows[] = {{kParallel, 0}, {kParallel, 2}, {kSequential, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.scanner.name) + " on " + std::to_string(row.threads));
    std::optional<tbb::global_control> limit;
    if (row.threads != 0) limit.emplace(tbb::global_control::max_allowed_parallelism, row.threads);
    const DirectoryNode node = scan_with(row.scanner, root.path());
    // Levels 0 to 100 are listed; level 101 is a leaf although its directory goes on.
    EXPECT_EQ(rk::test::tree_depth(node), 101);
    const DirectoryNode* last = rk::test::chain_node(node, 101);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->children.empty());
    EXPECT_TRUE(fs::is_directory(fs::path(last->path) / "d"));
  }
}

TEST(BothScanners, UnreadableDirectoryAndTheLsFallback) {
  if (!rk::test::without_dac_override()) return;
  const struct {
    const char* label;
    const Scanner& scanner;
    bool locked_is_root;
    bool with_ls;
    const char* error;  // what the scan fails with, or nullptr
    bool child_kept;    // the locked sub-directory stands as an empty node
  } rows[] = {
      {"parallel root with ls", kParallel, true, true, nullptr, false},
      {"parallel root without ls", kParallel, true, false, "program not found", false},
      {"parallel sub with ls", kParallel, false, true, nullptr, true},
      {"parallel sub without ls", kParallel, false, false, nullptr, false},
      // The sequential scanner never fails: a directory it cannot list is a leaf whatever ls
      // does.
      {"sequential root with ls", kSequential, true, true, nullptr, false},
      {"sequential root without ls", kSequential, true, false, nullptr, false},
      {"sequential sub with ls", kSequential, false, true, nullptr, true},
      {"sequential sub without ls", kSequential, false, false, nullptr, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    rk::test::StubProbe probe(row.with_ls);
    rk::test::TempDir root;
    rk::test::write_file(root / "top.mp4", "");
    rk::test::write_file(root / "locked" / "inside.mp4", "");
    fs::permissions(root / "locked", fs::perms::none);
    const fs::path scanned = row.locked_is_root ? root / "locked" : root.path();

    if (row.error != nullptr) {
      const auto failed = rk::scan_directory_parallel(rk::FolderManager{}, scanned, 0, -1);
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error().text, row.error);
      continue;
    }
    const DirectoryNode node = scan_with(row.scanner, scanned);
    if (row.locked_is_root) {
      EXPECT_EQ(node.name, "locked");
      EXPECT_TRUE(node.children.empty() && node.videos.empty());
      continue;
    }
    EXPECT_EQ(video_names(node), (std::vector<std::string>{"top.mp4"}));
    EXPECT_EQ(node.video_count, 1u);
    const DirectoryNode* locked = find_child(node, "locked");
    ASSERT_EQ(locked != nullptr, row.child_kept);
    if (locked != nullptr) {
      EXPECT_TRUE(locked->children.empty() && locked->videos.empty());
      EXPECT_TRUE(locked->modified_time.has_value());
    }
  }
}

TEST(BothScanners, UnsearchableDirectoryLeavesOutWhatCannotBeDescribed) {
  if (!rk::test::without_dac_override()) return;
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "ro" / "clip.mp4", "");
  fs::create_directories(root / "ro" / "sub");
  // Readable but not searchable: the entries are listed, their metadata cannot be read.
  fs::permissions(root / "ro", fs::perms::owner_read);
  for (const Scanner& scanner : kScanners) {
    SCOPED_TRACE(scanner.name);
    const DirectoryNode node = scan_with(scanner, root.path());
    const DirectoryNode* ro = find_child(node, "ro");
    ASSERT_NE(ro, nullptr);
    EXPECT_TRUE(ro->videos.empty());
    EXPECT_EQ(ro->video_count, 0u);
    // The sub-directory cannot be entered and leaves an empty node without a time.
    ASSERT_EQ(child_names(*ro), (std::vector<std::string>{"sub"}));
    EXPECT_FALSE(ro->children[0].modified_time.has_value());
  }
}

}  // namespace
