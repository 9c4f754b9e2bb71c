// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/scan_tree.hpp"
#include "library/sequential_scanner.hpp"
#include "platform/dir_enum.hpp"

namespace fs = std::filesystem;
using rk::DirectoryNode;
using rk::scan_directory_sequential;
using rk::platform::RawDirStep;

TEST(SequentialScan, UnreadableEntryAddsTheListingAtThatPoint) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "v.mp4", "");
  rk::test::write_file(root / "z.mp4", "");  // only ls tells of it
  rk::test::write_file(root / "sub" / "w.mp4", "");
  rk::test::write_file(root / "notes.txt", "");
  fs::create_symlink(root / "sub", root / "link");

  // The enumeration: v.mp4, then an entry it cannot read, then sub, notes.txt and link.
  using K = RawDirStep::Kind;
  using E = rk::platform::EntryKind;
  const rk::ScanSources sources =
      rk::test::scripted_listing(root.path(), {{K::Entry, {"v.mp4", E::Regular}, 0},
                                               {K::EntryError, {"odd", E::Other}, 13},
                                               {K::Entry, {"sub", E::Directory}, 0},
                                               {K::Entry, {"notes.txt", E::Regular}, 0},
                                               {K::Entry, {"link", E::Symlink}, 0},
                                               {K::StreamError, {}, 5}});  // fails without end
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
