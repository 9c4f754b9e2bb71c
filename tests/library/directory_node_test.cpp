// SPDX-License-Identifier: MIT
#include "library/directory_node.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;

// Makes a node whose path is "/r/" plus its name, with an optional cover and every other field at
// its default, so each test sets only what it checks.
DirectoryNode node_named(std::string name, std::optional<fs::path> cover = std::nullopt) {
  DirectoryNode node;
  node.name = name;
  node.path = "/r/" + name;
  node.cover_path = std::move(cover);
  return node;
}

// Collects the keys in iteration order. The key-list check relies on Json keeping keys in the
// order to_json wrote them.
std::vector<std::string> keys_of(const Json& json) {
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  return keys;
}

// leaf_node on a real directory fills in its name, its full path and its modification time, but no
// children, videos or counts.
TEST(LeafNode, ExistingDirectory) {
  test::TempDir dir;
  fs::create_directory(dir / "Movies");
  const DirectoryNode node = leaf_node(dir / "Movies");
  EXPECT_EQ(node.name, "Movies");
  EXPECT_EQ(node.path, (dir / "Movies").native());
  ASSERT_TRUE(node.modified_time.has_value());
  // The directory was only just created, so the check asks only that the time is past a fixed
  // second count, not for an exact value.
  EXPECT_GT(node.modified_time->secs, 1600000000);

  const Json json = *to_json(node);
  // A leaf still writes all nine keys in this order: empty arrays, zero counts and a null cover
  // rather than leaving keys out.
  EXPECT_EQ(keys_of(json), (std::vector<std::string>{"name", "path", "is_directory", "children",
                                                     "videos", "cover_count", "video_count",
                                                     "cover_path", "modified_time"}));
  EXPECT_EQ(json["is_directory"], true);
  EXPECT_EQ(json["children"].dump(), "[]");
  EXPECT_EQ(json["videos"].dump(), "[]");
  EXPECT_EQ(json["cover_count"], 0);
  EXPECT_EQ(json["video_count"], 0);
  EXPECT_EQ(json["cover_path"], nullptr);
  EXPECT_EQ(json["modified_time"]["secs_since_epoch"], node.modified_time->secs);
}

// A path that does not exist still yields a node. The name is the last component after trailing
// separators and "." are skipped. It falls back to "Unknown" for the root, for a ".." ending and
// for a name that is not valid UTF-8. Only "/" exists here, so only it gets a time.
TEST(LeafNode, NamesAndMissingPaths) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/no/such/dir", "dir"}, {"/no/such/dir/", "dir"},   {"/no/such/dir/.", "dir"},
      {"/", "Unknown"},        {"/no/such/..", "Unknown"}, {"/no/bad\xff", "Unknown"},
  };
  for (const Case& c : cases) {
    const DirectoryNode node = leaf_node(c.path);
    EXPECT_EQ(node.name, c.name) << c.path;
    EXPECT_EQ(node.modified_time.has_value(), std::string_view(c.path) == "/") << c.path;
  }
  EXPECT_EQ(leaf_node("/").path, "/");
  // The stored path text has the invalid byte replaced by the three bytes of the UTF-8 replacement
  // character U+FFFD.
  EXPECT_EQ(leaf_node("/no/bad\xff").path, "/no/bad\xEF\xBF\xBD");
}

// The tree is first, then child, then grandchild (which has a cover), followed by second (which
// also has a cover). A pre-order depth-first search meets grandchild's cover before it reaches
// second.
TEST(FirstCoverInSubtree, SearchesDepthFirstInPreOrder) {
  DirectoryNode first = node_named("first");
  DirectoryNode child = node_named("child");
  child.children.push_back(node_named("grandchild", "/r/grand.jpg"));
  first.children.push_back(std::move(child));
  std::vector<DirectoryNode> list;
  list.push_back(std::move(first));
  list.push_back(node_named("second", "/r/second.jpg"));
  EXPECT_EQ(first_cover_in_subtree(list), fs::path("/r/grand.jpg"));

  // A node's own cover wins over its subtree.
  list[0].cover_path = "/r/own.jpg";
  EXPECT_EQ(first_cover_in_subtree(list), fs::path("/r/own.jpg"));

  // An empty list gives no cover, and so does a tree in which no node at any depth has one.
  EXPECT_EQ(first_cover_in_subtree({}), std::nullopt);
  std::vector<DirectoryNode> bare;
  bare.push_back(node_named("a"));
  bare[0].children.push_back(node_named("b"));
  EXPECT_EQ(first_cover_in_subtree(bare), std::nullopt);
}

// Bytes that are not UTF-8 in a cover or video path do not fail to_json, and neither does a time
// before the epoch. The paths are written lossily and the time is written as null, while the
// in-memory record keeps its bytes.
TEST(DirectoryNodeJson, OddPathsAndTimesNeverFailTheTree) {
  DirectoryNode root = node_named("root");
  DirectoryNode child = node_named("child", fs::path("/r/cover\xff.jpg"));
  child.path = "/r/child";
  child.modified_time = Timestamp{-10, 0};  // before 1970
  VideoInfo video;
  video.path = "/r/child/clip\xfe.mp4";
  video.name = "Unknown";
  child.videos.push_back(video);
  root.children.push_back(std::move(child));
  root.video_count = 1;

  const Result<Json> json = to_json(root);
  ASSERT_TRUE(json.has_value());
  const Json& written = (*json)["children"][0];
  EXPECT_EQ(written["cover_path"], "/r/cover\xEF\xBF\xBD.jpg");
  EXPECT_EQ(written["modified_time"], nullptr);
  EXPECT_EQ(written["videos"][0]["path"], "/r/child/clip\xEF\xBF\xBD.mp4");
  EXPECT_EQ(written["videos"][0]["name"], "Unknown");
  // The record itself keeps the original bytes.
  EXPECT_EQ(root.children[0].videos[0].path.native(), "/r/child/clip\xfe.mp4");
}

// Children and videos are written in insertion order, so "b" comes before "a" with no sorting. A
// video inside a tree is written exactly as to_json writes it alone, and a time becomes a seconds
// key and a nanoseconds key.
TEST(DirectoryNodeJson, NestsChildrenAndVideosInOrder) {
  DirectoryNode root = node_named("root");
  root.cover_count = 2;
  root.video_count = 3;
  root.modified_time = Timestamp{1700000000, 500};
  for (const char* name : {"b", "a"}) root.children.push_back(node_named(name, "/r/c.jpg"));
  VideoInfo video;
  video.path = "/r/v.mp4";
  video.name = "v.mp4";
  root.videos.push_back(video);

  const Json json = *to_json(root);
  EXPECT_EQ(json["children"][0]["name"], "b");
  EXPECT_EQ(json["children"][1]["name"], "a");
  EXPECT_EQ(json["children"][1]["cover_path"], "/r/c.jpg");
  EXPECT_EQ(json["videos"][0].dump(), (*to_json(video)).dump());
  EXPECT_EQ(json["modified_time"].dump(),
            R"({"secs_since_epoch":1700000000,"nanos_since_epoch":500})");
  EXPECT_EQ(json["cover_count"], 2);
  EXPECT_EQ(json["video_count"], 3);
}

// Every later change to the original, at each of three levels and including clearing its children,
// must leave the clone's JSON as it was right after cloning.
TEST(DirectoryNodeClone, IsDeepAtEveryLevel) {
  DirectoryNode root = node_named("root", "/r/a.jpg");
  DirectoryNode child = node_named("child");
  child.children.push_back(node_named("grandchild"));
  VideoInfo video;
  video.path = "/r/child/v.mp4";
  child.videos.push_back(video);
  root.children.push_back(std::move(child));
  root.modified_time = Timestamp{5, 6};
  root.cover_count = 7;
  root.video_count = 8;

  const DirectoryNode copy = root.clone();
  const std::string before = to_json(copy)->dump();
  EXPECT_EQ(before, to_json(root)->dump());

  root.name = "changed";
  root.cover_path = "/elsewhere.jpg";
  root.children[0].name = "changed";
  root.children[0].videos[0].path = "/changed.mp4";
  root.children[0].children[0].path = "/changed";
  root.children[0].children.push_back(node_named("extra"));
  root.children.clear();
  EXPECT_EQ(to_json(copy)->dump(), before);

  // clone_node_list copies a list node by node, and each copy writes the same JSON as its source.
  const std::vector<DirectoryNode> list = clone_node_list(copy.children);
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(to_json(list[0])->dump(), to_json(copy.children[0])->dump());
}

}  // namespace
}  // namespace rk
