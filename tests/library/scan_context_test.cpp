// SPDX-License-Identifier: MIT
#include "library/scan_context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "library/scan_tree.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;

// Stands for a child that has already been scanned: its counts are for its whole subtree, and it
// carries the cover it found.
DirectoryNode child(std::uint64_t videos, std::uint64_t covers, std::optional<fs::path> cover) {
  DirectoryNode node;
  node.video_count = videos;
  node.cover_count = covers;
  node.cover_path = std::move(cover);
  return node;
}

// With no videos of its own, the node adds its children's counts to its own: videos 0+2+3=5 and
// covers 1+0+4=5. It takes its cover from the first child that has one, here the second.
TEST(SubtreeCountsAndCover, ChildrenAddUpAndOwnVideosComeBeforeCoversBelow) {
  DirectoryNode without_videos;
  without_videos.video_count = 0;
  without_videos.cover_count = 1;
  without_videos.children = {child(2, 0, std::nullopt), child(3, 4, "/r/b/b.jpg")};
  add_subtree_counts_and_cover(without_videos);
  EXPECT_EQ(without_videos.video_count, 5u);
  EXPECT_EQ(without_videos.cover_count, 5u);
  EXPECT_EQ(without_videos.cover_path, fs::path("/r/b/b.jpg"));

  // With a video of its own the node takes that video's lookup, which finds nothing in the
  // scanner's empty registry, however many covers lie below.
  DirectoryNode with_video;
  with_video.videos.resize(1);
  with_video.videos[0].path = "/r/a.mp4";
  with_video.video_count = 1;
  with_video.children = {child(1, 1, "/r/b/b.jpg")};
  // Counts still add up, videos 1+1=2 and covers 0+1=1, but the node's own video decides the
  // cover, so the cover found below is not used.
  add_subtree_counts_and_cover(with_video);
  EXPECT_EQ(with_video.video_count, 2u);
  EXPECT_EQ(with_video.cover_count, 1u);
  EXPECT_EQ(with_video.cover_path, std::nullopt);

  // A default node with nothing below it stays at zero with no cover.
  DirectoryNode empty;
  add_subtree_counts_and_cover(empty);
  EXPECT_EQ(empty.video_count, 0u);
  EXPECT_EQ(empty.cover_path, std::nullopt);
}

// Only the final extension counts, compared without case. A name that is only ".mp4" has no
// extension under std::filesystem, so it is not a video. probe_isolated describes an existing file
// and gives nothing for a missing one.
TEST(VideoFiles, TheExtensionDecidesAndAVideoThatCannotBeDescribedIsLeftOut) {
  for (const char* name : {"clip.MP4", "a.b.mkv", "x.WebM"}) {
    EXPECT_TRUE(has_video_extension(fs::path("/v") / name)) << name;
  }
  for (const char* name : {".mp4", "clip", "notes.txt", "clip.", "clip.mp4.txt"}) {
    EXPECT_FALSE(has_video_extension(fs::path("/v") / name)) << name;
  }
  test::StubProbe probe;
  test::TempDir dir;
  test::write_file(dir / "clip.mp4", "");
  EXPECT_TRUE(probe_isolated(default_scan_sources(), dir / "clip.mp4").has_value());
  EXPECT_FALSE(probe_isolated(default_scan_sources(), dir / "missing.mp4").has_value());
}

}  // namespace
}  // namespace rk
