// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/scan_context.hpp"
#include "library/scan_tree.hpp"
#include "library/sequential_scanner.hpp"
#include "platform/dir_enum.hpp"

namespace fs = std::filesystem;
using rk::DirectoryNode;
using rk::scan_directory_sequential;
using rk::platform::DirEnumerator;
using rk::platform::RawDirStep;

namespace {

using rk::test::is_video_file;

}  // namespace

TEST(SequentialScan, ScansTheLibraryAndLeavesLinksOut) {
  rk::test::TempDir root;
  rk::test::make_library(root.path());
  const DirectoryNode node = scan_directory_sequential(root.path(), 0, -1);

  EXPECT_EQ(rk::test::child_names(node), (std::vector<std::string>{".dotdir", "sub1", "sub2"}));
  EXPECT_EQ(rk::test::video_names(node), rk::test::enumeration_order(root.path(), is_video_file));
  EXPECT_EQ(node.video_count, 7u);  // a, b, .hidden, broken, c, d, e
  EXPECT_EQ(node.cover_count, 0u);
  EXPECT_FALSE(node.cover_path.has_value());
  const DirectoryNode* sub1 = rk::test::find_child(node, "sub1");
  ASSERT_NE(sub1, nullptr);
  EXPECT_EQ(sub1->video_count, 2u);
  for (const rk::VideoInfo& video : node.videos) {
    EXPECT_EQ(video.codec.has_value(), video.name != "broken.mp4") << video.name;
  }
}

TEST(SequentialScan, DeepChainStopsAtDepthHundred) {
  rk::test::TempDir root;
  rk::test::make_chain(root.path(), 150);
  const DirectoryNode node = scan_directory_sequential(root.path(), 0, -1);
  EXPECT_EQ(rk::test::tree_depth(node), 101);
  const DirectoryNode* last = rk::test::chain_node(node, 101);
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->children.empty());
}

TEST(SequentialScan, UnreadableDirectoryIsALeafWhateverLsDoes) {
  if (!rk::test::without_dac_override()) return;
  for (const bool with_ls : {true, false}) {
    rk::test::StubProbe probe(with_ls);
    rk::test::TempDir root;
    rk::test::write_file(root / "top.mp4", "");
    rk::test::write_file(root / "locked" / "inside.mp4", "");
    fs::permissions(root / "locked", fs::perms::none);

    const DirectoryNode node = scan_directory_sequential(root.path(), 0, -1);
    const DirectoryNode* locked = rk::test::find_child(node, "locked");
    ASSERT_NE(locked, nullptr) << with_ls;
    EXPECT_TRUE(locked->children.empty() && locked->videos.empty());
    EXPECT_TRUE(locked->modified_time.has_value());
    EXPECT_EQ(node.video_count, 1u);

    const DirectoryNode whole = scan_directory_sequential(root / "locked", 0, -1);
    EXPECT_EQ(whole.name, "locked");
    EXPECT_TRUE(whole.children.empty() && whole.videos.empty());
  }
}

TEST(SequentialScan, UnreadableEntryAddsTheListingAtThatPoint) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "v.mp4", "");
  rk::test::write_file(root / "z.mp4", "");  // only ls tells of it
  rk::test::write_file(root / "sub" / "w.mp4", "");
  rk::test::write_file(root / "notes.txt", "");
  fs::create_symlink(root / "sub", root / "link");

  // The enumeration: v.mp4, then an entry it cannot read, then sub, notes.txt and link.
  rk::ScanSources sources = rk::default_scan_sources();
  sources.open_directory = [&](const fs::path& dir) -> rk::Result<DirEnumerator> {
    if (dir != root.path()) return DirEnumerator::open(dir);
    auto step = std::make_shared<int>(0);
    return DirEnumerator::from_source([step]() -> RawDirStep {
      using K = RawDirStep::Kind;
      using E = rk::platform::EntryKind;
      switch ((*step)++) {
        case 0:
          return {K::Entry, {"v.mp4", E::Regular}, 0};
        case 1:
          return {K::EntryError, {"odd", E::Other}, 13};
        case 2:
          return {K::Entry, {"sub", E::Directory}, 0};
        case 3:
          return {K::Entry, {"notes.txt", E::Regular}, 0};
        case 4:
          return {K::Entry, {"link", E::Symlink}, 0};
        default:
          return {K::StreamError, {}, 5};  // fails without end
      }
    });
  };
  const DirectoryNode node = scan_directory_sequential(root.path(), 0, -1, sources);
  // Each error adds the whole listing where it was met: one for the unreadable entry, one for
  // the failed read that ended the stream. Links in the listing stay out.
  EXPECT_EQ(rk::test::video_names(node),
            (std::vector<std::string>{"v.mp4", "v.mp4", "z.mp4", "v.mp4", "z.mp4"}));
  ASSERT_EQ(node.children.size(), 3u);
  for (const DirectoryNode& child : node.children) {
    EXPECT_EQ(child.name, "sub");
    EXPECT_EQ(rk::test::video_names(child), (std::vector<std::string>{"w.mp4"}));
  }
  EXPECT_EQ(node.video_count, 5u + 3u);
}
