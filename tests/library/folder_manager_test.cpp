// SPDX-License-Identifier: MIT
#include "library/folder_manager.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace rk {
namespace {

namespace fs = std::filesystem;

// Only the name and path are set; the cache tests care which tree comes back, not what it holds.
DirectoryNode tree_named(const std::string& name) {
  DirectoryNode node;
  node.name = name;
  node.path = "/r/" + name;
  return node;
}

// A default manager has no roots, an empty cache, limits of 10000 entries and depth 100, and
// parallel scanning on. Its empty root list dumps as "[]".
TEST(FolderManager, StartsEmptyWithTheScanLimits) {
  const FolderManager manager;
  EXPECT_TRUE(manager.roots.empty());
  EXPECT_TRUE(manager.tree_cache.empty());
  EXPECT_EQ(manager.max_entries, 10000U);
  EXPECT_EQ(manager.max_scan_depth, 100U);
  EXPECT_TRUE(manager.parallel_scan);
  EXPECT_EQ(to_json(manager.list_roots())->dump(), "[]");
}

// add_root accepts any path text, even an empty or nonexistent one. With no name given, the
// display name is the last component, skipping trailing separators and ".". It is "Unknown" when
// there is no component, when the path ends in "..", or when the path is not UTF-8. A given name
// is kept verbatim, even an empty one.
TEST(FolderManager, AddRootGivesRandomVersion4IdsAndDisplayNames) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
    const char* expected;
  };
  const Case cases[] = {
      {"/data/Videos", std::nullopt, "Videos"},   {"/data/Videos/", std::nullopt, "Videos"},
      {"/data/Videos/.", std::nullopt, "Videos"}, {"/", std::nullopt, "Unknown"},
      {"/data/..", std::nullopt, "Unknown"},      {"", std::nullopt, "Unknown"},
      {"/data/bad\xff", std::nullopt, "Unknown"}, {"/data/视频", std::nullopt, "视频"},
      {"/data/Videos", std::string(""), ""},      {"/data/Videos", std::string("Mine"), "Mine"},
  };
  // Lowercase hex only, with the version digit fixed at 4 and the variant digit one of 8, 9, a or
  // b.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  FolderManager manager;
  for (const Case& c : cases) {
    const std::string id = manager.add_root(c.path, c.name);
    EXPECT_TRUE(std::regex_match(id, v4)) << id;
    const std::optional<RootFolder> root = manager.find_root(id);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->id, id);
    EXPECT_EQ(root->path.native(), c.path);
    EXPECT_EQ(root->name, c.expected) << c.path;
    EXPECT_TRUE(root->enabled);
    // Every new root starts enabled, with max_depth -1 and no last scan.
    EXPECT_EQ(root->max_depth, -1);
    EXPECT_EQ(root->last_scan, std::nullopt);
  }
  // The same path twice is two roots.
  EXPECT_EQ(manager.roots.size(), std::size(cases));
}

// Ids are used verbatim, spaces and case included. Adding an id that already exists replaces that
// root's path and name in place instead of adding a second root, and the tree cached under the id
// survives. Lookup is exact, so "odd id" finds nothing.
TEST(FolderManager, AddWithIdReplacesTheRecordButKeepsItsTree) {
  FolderManager manager;
  EXPECT_EQ(manager.add_root_with_id(" Odd Id ", "/a", std::nullopt), " Odd Id ");
  manager.store_tree(" Odd Id ", tree_named("a"));
  manager.add_root_with_id(" Odd Id ", "/b", std::string("B"));

  const std::vector<RootFolder> roots = manager.list_roots();
  ASSERT_EQ(roots.size(), 1U);
  EXPECT_EQ(roots[0].path, fs::path("/b"));
  EXPECT_EQ(roots[0].name, "B");
  EXPECT_EQ(manager.cached_tree(" Odd Id ")->name, "a");
  EXPECT_EQ(manager.find_root("odd id"), std::nullopt);
}

// remove_root returns whether something was removed: false for an unknown id and for a second
// removal. Removing a root does not touch its cached tree.
TEST(FolderManager, RemoveLeavesTheCachedTree) {
  FolderManager manager;
  const std::string id = manager.add_root("/a");
  manager.store_tree(id, tree_named("a"));
  EXPECT_FALSE(manager.remove_root("unknown"));
  EXPECT_TRUE(manager.remove_root(id));
  EXPECT_FALSE(manager.remove_root(id));
  EXPECT_EQ(manager.find_root(id), std::nullopt);
  EXPECT_EQ(manager.cached_tree(id)->name, "a");
}

// A second store_tree under the same id replaces the first. cached_tree returns a copy, so editing
// it leaves the cache unchanged. Forgetting twice is harmless, and an id with no tree gives
// nullopt.
TEST(FolderManager, TreeCacheStoresCopiesAndForgets) {
  FolderManager manager;
  EXPECT_EQ(manager.cached_tree("x"), std::nullopt);
  manager.store_tree("x", tree_named("first"));
  manager.store_tree("x", tree_named("second"));

  DirectoryNode copy = *manager.cached_tree("x");
  EXPECT_EQ(copy.name, "second");
  copy.name = "changed";
  EXPECT_EQ(manager.cached_tree("x")->name, "second");

  manager.forget_tree("x");
  manager.forget_tree("x");
  EXPECT_EQ(manager.cached_tree("x"), std::nullopt);
}

// A RootFolder is written as six keys in a fixed order. last_scan is null until set, then an RFC
// 3339 UTC text with a Z suffix.
TEST(RootFolderJson, SixKeysInOrder) {
  FolderManager manager;
  manager.add_root_with_id("id1", "/data/Videos", std::nullopt);
  EXPECT_EQ(to_json(*manager.find_root("id1"))->dump(),
            R"({"id":"id1","path":"/data/Videos","name":"Videos","enabled":true,)"
            R"("max_depth":-1,"last_scan":null})");

  RootFolder scanned = *manager.find_root("id1");
  scanned.last_scan = std::chrono::system_clock::time_point{} + std::chrono::seconds(1700000000);
  EXPECT_EQ((*to_json(scanned))["last_scan"], "2023-11-14T22:13:20Z");
}

// A path that is not UTF-8 still gets added, with the name "Unknown", but writing it fails with an
// error. One such record fails the whole list rather than being skipped.
TEST(RootFolderJson, PathThatIsNotUtf8FailsTheRecordAndTheList) {
  FolderManager manager;
  manager.add_root_with_id("good", "/a", std::nullopt);
  manager.add_root_with_id("bad", "/b\xff", std::nullopt);
  EXPECT_EQ(manager.find_root("bad")->name, "Unknown");
  EXPECT_EQ(to_json(*manager.find_root("bad")).error().text,
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(to_json(manager.list_roots()).error().text, "path contains invalid UTF-8 characters");
}

// Fraction digits come in groups of three, using the fewest that show the value exactly. 120 ms
// gives three digits, 1 µs gives six, and 123456789 ns gives nine. 1000 ns is the same as 1 µs, so
// it also gives six. A whole second has no fraction at all.
TEST(Rfc3339, FractionOnlyAsLongAsNeeded) {
  using namespace std::chrono;
  const auto base = system_clock::time_point{} + seconds(1700000000);
  struct Case {
    system_clock::duration offset;
    const char* text;
  };
  const Case cases[] = {
      {seconds(0), "2023-11-14T22:13:20Z"},
      {milliseconds(120), "2023-11-14T22:13:20.120Z"},
      {microseconds(1), "2023-11-14T22:13:20.000001Z"},
      {nanoseconds(123456789), "2023-11-14T22:13:20.123456789Z"},
      {nanoseconds(1000), "2023-11-14T22:13:20.000001Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339_utc(base + c.offset), c.text);
  EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  // The last second of a leap day checks the calendar arithmetic across February's extra day.
  EXPECT_EQ(
      rfc3339_utc(system_clock::time_point{} + days(11016) + hours(23) + minutes(59) + seconds(59)),
      "2000-02-29T23:59:59Z");
}

// The base must match the path whole component by whole component. The match is case-sensitive,
// "/Videos" does not match "/Videos2", absolute and relative paths never match, and ".." is not
// resolved. The remainder keeps inner "." components and doubled separators as written but drops a
// trailing separator or "." component. A path equal to its base gives an empty remainder.
TEST(RelativeTo, ComparesComponents) {
  struct Case {
    const char* base;
    const char* path;
    std::optional<const char*> rest;  // none: "prefix not found"
  };
  const Case cases[] = {
      {"/Videos", "/Videos/Movies/a.mp4", "Movies/a.mp4"},
      {"/Videos/", "/Videos//Movies/", "Movies"},
      {"/Videos/./", "/Videos/./Movies/./a.mp4/.", "Movies/./a.mp4"},
      {"/Videos", "/Videos//Movies//a.mp4", "Movies//a.mp4"},
      {"/Videos", "/Videos", ""},
      {"/Videos", "/Videos/", ""},
      {"/Videos", "/videos/a", std::nullopt},
      {"/Videos", "/Videos2/a", std::nullopt},
      {"/Videos", "Videos/a", std::nullopt},
      {"Videos", "/Videos/a", std::nullopt},
      {"/Videos/a", "/Videos", std::nullopt},
      {"/Videos/..", "/Videos/../x", "x"},
      {"/Videos/..", "/x", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto rest = relative_to(c.base, c.path);
    if (c.rest) {
      ASSERT_TRUE(rest.has_value()) << c.base << " " << c.path;
      EXPECT_EQ(rest->native(), *c.rest) << c.base << " " << c.path;
    } else {
      ASSERT_FALSE(rest.has_value()) << c.base << " " << c.path;
      // Every kind of mismatch reports the same error text.
      EXPECT_EQ(rest.error().text, "prefix not found");
    }
  }
}

}  // namespace
}  // namespace rk
