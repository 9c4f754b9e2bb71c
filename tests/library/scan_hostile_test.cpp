// SPDX-License-Identifier: MIT
// Both scanners against trees and failures that must not take a whole scan with them: link
// loops, pipes named like videos, and jobs that throw.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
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
using rk::platform::DirEntry;
using rk::platform::DirEnumerator;
using rk::platform::EntryKind;
using rk::platform::RawDirStep;

namespace {

using rk::test::kScanners;
using rk::test::scan_with;
using rk::test::Scanner;

void collect_videos(const DirectoryNode& node, std::vector<std::string>& paths) {
  for (const rk::VideoInfo& video : node.videos) paths.push_back(video.path.string());
  for (const DirectoryNode& child : node.children) collect_videos(child, paths);
}

std::vector<std::string> all_videos(const DirectoryNode& node) {
  std::vector<std::string> paths;
  collect_videos(node, paths);
  std::ranges::sort(paths);
  return paths;
}

// The real enumeration, but with links reported as directories: what the sequential scanner
// sees of a bind mount, the way such a loop reaches it.
rk::Result<DirEnumerator> links_as_directories(const fs::path& dir) {
  auto real = DirEnumerator::open(dir);
  if (!real) return real;
  auto shared = std::make_shared<DirEnumerator>(std::move(*real));
  return DirEnumerator::from_source([shared]() -> RawDirStep {
    auto next = shared->next();
    if (!next) return {};
    if (!*next) return {RawDirStep::Kind::EntryError, {}, EIO};
    DirEntry entry = **next;
    if (entry.kind == EntryKind::Symlink) entry.kind = EntryKind::Directory;
    return {RawDirStep::Kind::Entry, std::move(entry), 0};
  });
}

TEST(ScanLoops, LinksBackUpThePathAreCutAndEachVideoIsListedOnce) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "a.mp4", "");
  rk::test::write_file(root / "sub" / "b.mp4", "");
  fs::create_directory_symlink(".", root / "self");
  fs::create_directory_symlink("..", root / "sub" / "up");
  // Two links to the same folder: 2^40 paths before the kernel's link limit ends them.
  fs::create_directory_symlink(".", root / "sub" / "x");
  fs::create_directory_symlink(".", root / "sub" / "y");

  for (const Scanner& scanner : kScanners) {
    SCOPED_TRACE(scanner.name);
    // Each directory is listed once. The count is also the fuse that ends a scan which no
    // longer cuts loops: past it, every listing throws.
    auto opens = std::make_shared<std::atomic<int>>(0);
    ScanSources sources = rk::default_scan_sources();
    sources.open_directory = [opens, &scanner](const fs::path& dir) {
      if (++*opens > 100) throw std::runtime_error("listed too often");
      return scanner.parallel ? DirEnumerator::open(dir) : links_as_directories(dir);
    };
    const DirectoryNode node = scan_with(scanner, root.path(), sources);
    EXPECT_EQ(all_videos(node), (std::vector<std::string>{(root / "a.mp4").string(),
                                                          (root / "sub" / "b.mp4").string()}));
    EXPECT_EQ(node.video_count, 2u);
    EXPECT_EQ(rk::test::child_names(node), std::vector<std::string>{"sub"});
    EXPECT_TRUE(node.children.at(0).children.empty());
    EXPECT_EQ(opens->load(), 2);
  }
}

TEST(ScanLoops, LinksToOtherFoldersAreStillScanned) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "sub" / "b.mp4", "");
  fs::create_directory_symlink("sub", root / "side");
  // Within the link the same folder is met again, below itself: that is where it stops.
  fs::create_directory_symlink("../side", root / "sub" / "again");
  const auto node = rk::scan_directory_parallel(FolderManager{}, root.path(), 0, -1);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(all_videos(*node), (std::vector<std::string>{(root / "side" / "b.mp4").string(),
                                                         (root / "sub" / "b.mp4").string()}));
}

TEST(ScanSpecialFiles, APipeNamedLikeAVideoIsListedWithoutDetailsAndNeverProbed) {
  rk::test::TempDir bin;
  const fs::path log = bin / "probed";
  rk::test::write_stub_program(bin.path(), "ffprobe",
                               "for a; do last=$a; done; printf '%s\\n' \"$last\" >> '" +
                                   log.string() + "'\necho '{\"format\":{\"bit_rate\":\"7\"}}'");
  rk::test::ScopedEnv path("PATH", rk::test::stub_path(bin.path()));
  rk::test::TempDir root;
  ASSERT_EQ(::mkfifo((root / "a.mp4").c_str(), 0644), 0);
  rk::test::write_file(root / "b.mp4", "clip");
  fs::create_directory(root / "sub");
  ASSERT_EQ(::mkfifo((root / "sub" / "c.mkv").c_str(), 0644), 0);

  for (const Scanner& scanner : kScanners) {
    SCOPED_TRACE(scanner.name);
    fs::remove(log);
    testing::internal::CaptureStdout();
    const DirectoryNode node = scan_with(scanner, root.path());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(node.video_count, 3u);
    ASSERT_EQ(node.videos.size(), 2u);
    for (const rk::VideoInfo& video : node.videos) {
      EXPECT_EQ(video.bit_rate,
                video.name == "b.mp4" ? std::optional<std::uint32_t>(7u) : std::nullopt)
          << video.name;
    }
    const DirectoryNode* sub = rk::test::find_child(node, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(rk::test::video_names(*sub), std::vector<std::string>{"c.mkv"});
    // Only the regular file reached a probe; each pipe left one line.
    EXPECT_EQ(rk::test::read_file(log), "file:" + (root / "b.mp4").string() + "\n");
    const std::string line = "执行 ffprobe 命令失败: not a regular file (named pipe)\n";
    std::size_t lines = 0;
    for (auto at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 2u) << printed;
  }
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
