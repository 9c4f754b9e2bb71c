// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "library/folder_manager.hpp"
#include "library/parallel_scanner.hpp"
#include "library/scan_context.hpp"
#include "library/scan_tree.hpp"
#include "platform/dir_enum.hpp"

namespace fs = std::filesystem;
using rk::DirectoryNode;
using rk::FolderManager;
using rk::scan_directory_parallel;
using rk::platform::DirEnumerator;
using rk::platform::EntryKind;
using rk::platform::RawDirStep;

namespace {

using rk::test::is_video_file;

}  // namespace

TEST(ParallelScan, ScansTheLibraryWithRealProbes) {
  rk::test::TempDir root;
  rk::test::make_library(root.path());
  const FolderManager manager;
  const auto scanned = scan_directory_parallel(manager, root.path(), 0, -1);
  ASSERT_TRUE(scanned.has_value()) << scanned.error().text;
  const DirectoryNode& node = *scanned;

  EXPECT_EQ(node.name, root.path().filename().string());
  EXPECT_EQ(node.path, root.path().string());
  EXPECT_TRUE(node.modified_time.has_value());
  // Directory links count as sub-directories and file links too (as empty nodes, since ls
  // lists a link to a file without a line of content).
  EXPECT_EQ(rk::test::child_names(node),
            (std::vector<std::string>{".dotdir", "link_dir", "link_file.mp4", "sub1", "sub2"}));
  EXPECT_EQ(rk::test::video_names(node), rk::test::enumeration_order(root.path(), is_video_file));
  // a, b, .hidden, broken + sub1 (c, deep/d) + .dotdir (e) + link_dir (c, deep/d again).
  EXPECT_EQ(node.video_count, 9u);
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

  const DirectoryNode* sub1 = rk::test::find_child(node, "sub1");
  const DirectoryNode* link_dir = rk::test::find_child(node, "link_dir");
  const DirectoryNode* link_file = rk::test::find_child(node, "link_file.mp4");
  ASSERT_TRUE(sub1 && link_dir && link_file);
  EXPECT_EQ(sub1->video_count, 2u);
  EXPECT_EQ(rk::test::video_names(*sub1), (std::vector<std::string>{"c.mp4"}));
  ASSERT_EQ(sub1->children.size(), 1u);
  EXPECT_EQ(rk::test::video_names(sub1->children[0]), (std::vector<std::string>{"d.avi"}));
  EXPECT_EQ(link_dir->path, (root / "link_dir").string());
  EXPECT_EQ(link_dir->video_count, 2u);
  EXPECT_EQ(link_dir->videos.at(0).path, root / "link_dir" / "c.mp4");
  EXPECT_TRUE(link_file->children.empty());
  EXPECT_TRUE(link_file->videos.empty());
  EXPECT_EQ(rk::test::find_child(node, ".dotdir")->video_count, 1u);
}

TEST(ParallelScan, CountsAddUpOverTheSubtree) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "x.mp4", "");
  rk::test::write_file(root / "y.mov", "");
  rk::test::write_file(root / "three" / "a.mp4", "");
  rk::test::write_file(root / "three" / "b.flv", "");
  rk::test::write_file(root / "three" / "inner" / "c.wmv", "");
  fs::create_directories(root / "none" / "empty");
  testing::internal::CaptureStdout();
  const auto node = scan_directory_parallel(FolderManager{}, root.path(), 0, -1);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(node.has_value());
  // One line per direct sub-directory, none for the levels below.
  const std::regex line("\\[FolderManager\\] 扫描子目录\\(depth=1\\): " + root.path().string() +
                        "/(three|none) 在线程: [0-9]+ \\(name=[^)]+\\)\n");
  std::vector<std::string> lines;
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    lines.push_back((*it)[1]);
  }
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"none", "three"})) << out;
  EXPECT_EQ(std::ranges::count(out, '\n'), 2) << out;
  EXPECT_EQ(node->video_count, 5u);
  EXPECT_EQ(rk::test::find_child(*node, "three")->video_count, 3u);
  EXPECT_EQ(rk::test::find_child(*node, "none")->video_count, 0u);
}

TEST(ParallelScan, DeepChainStopsAtTheScanDepthEvenOnATinyPool) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::make_chain(root.path(), 150);
  for (const std::size_t threads : {std::size_t{0}, std::size_t{2}}) {
    std::optional<tbb::global_control> limit;
    if (threads != 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
    const auto node = scan_directory_parallel(FolderManager{}, root.path(), 0, -1);
    ASSERT_TRUE(node.has_value());
    // Levels 0 to 100 are listed; level 101 is a leaf although its directory goes on.
    EXPECT_EQ(rk::test::tree_depth(*node), 101);
    const DirectoryNode* last = rk::test::chain_node(*node, 101);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->children.empty());
    EXPECT_TRUE(fs::is_directory(fs::path(last->path) / "d"));
  }
}

TEST(ParallelScan, TakesAtMostTenThousandEntriesOfADirectory) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  // 12000 entries with 120 sub-directories and 120 videos: a sixth of each is sure to be cut.
  for (int i = 0; i < 12000; ++i) {
    const std::string n = std::to_string(i);
    if (i % 100 == 0) {
      fs::create_directory(root / ("dir" + n));
    } else if (i % 100 == 1) {
      rk::test::write_file(root / ("clip" + n + ".mp4"), "");
    } else {
      rk::test::write_file(root / ("file" + n + ".txt"), "");
    }
  }
  std::size_t dirs = 0;
  std::size_t videos = 0;
  std::size_t taken = 0;
  for (const auto& entry : fs::directory_iterator(root.path())) {
    if (taken++ == 10000) break;
    if (entry.is_directory()) ++dirs;
    if (entry.path().extension() == ".mp4") ++videos;
  }
  ASSERT_LT(dirs, 120u);
  ASSERT_LT(videos, 120u);

  FolderManager manager;
  testing::internal::CaptureStdout();  // one line per sub-directory
  const auto node = scan_directory_parallel(manager, root.path(), 0, -1);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->children.size(), dirs);
  EXPECT_EQ(node->videos.size(), videos);

  // A small cap on a directory of videos and sub-directories only: every taken entry shows, so
  // the cap is met exactly, by the first entries of the enumeration.
  rk::test::TempDir mixed;
  for (int i = 0; i < 4; ++i) {
    rk::test::write_file(mixed / ("v" + std::to_string(i) + ".mp4"), "");
    fs::create_directory(mixed / ("d" + std::to_string(i)));
  }
  std::vector<std::string> first_three =
      rk::test::enumeration_order(mixed.path(), [](const auto&) { return true; });
  first_three.resize(3);
  std::ranges::sort(first_three);
  manager.max_entries = 3;
  const auto capped = scan_directory_parallel(manager, mixed.path(), 0, -1);
  ASSERT_TRUE(capped.has_value());
  std::vector<std::string> taken_names = rk::test::child_names(*capped);
  for (const std::string& name : rk::test::video_names(*capped)) taken_names.push_back(name);
  std::ranges::sort(taken_names);
  EXPECT_EQ(taken_names, first_three);
}

TEST(ParallelScan, UnreadableEntriesAreSkippedAndAFailingStreamEnds) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "a.mp4", "");
  rk::test::write_file(root / "b.mp4", "");
  rk::ScanSources sources = rk::default_scan_sources();
  sources.open_directory = [&](const fs::path& dir) -> rk::Result<DirEnumerator> {
    if (dir != root.path()) return DirEnumerator::open(dir);
    auto step = std::make_shared<int>(0);
    return DirEnumerator::from_source([step]() -> RawDirStep {
      switch ((*step)++) {
        case 0:
          return {RawDirStep::Kind::EntryError, {"gone.mp4", EntryKind::Other}, 2};
        case 1:
          return {RawDirStep::Kind::Entry, {"a.mp4", EntryKind::Regular}, 0};
        case 2:
          return {RawDirStep::Kind::EntryError, {"gone2.mp4", EntryKind::Other}, 2};
        case 3:
          return {RawDirStep::Kind::Entry, {"b.mp4", EntryKind::Regular}, 0};
        default:
          return {RawDirStep::Kind::StreamError, {}, 5};  // without end
      }
    });
  };
  FolderManager manager;
  manager.max_entries = 2;  // errors do not count against the cap
  const auto node = scan_directory_parallel(manager, root.path(), 0, -1, sources);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(rk::test::video_names(*node), (std::vector<std::string>{"a.mp4", "b.mp4"}));

  manager.max_entries = 10;  // the stream's endless failures end the listing too
  const auto uncapped = scan_directory_parallel(manager, root.path(), 0, -1, sources);
  ASSERT_TRUE(uncapped.has_value());
  EXPECT_EQ(uncapped->videos.size(), 2u);
}

TEST(ParallelScan, ProbeIfVideoFiltersByExtension) {
  rk::test::StubProbe probe;
  rk::test::TempDir dir;
  const struct {
    const char* name;
    bool video;
  } cases[] = {
      {"clip.MP4", true}, {"a.b.mkv", true},    {"x.WebM", true}, {".mp4", false},
      {"clip", false},    {"notes.txt", false}, {"clip.", false}, {"clip.mp4.txt", false},
  };
  for (const auto& c : cases) {
    rk::test::write_file(dir / c.name, "");
    const auto video = rk::probe_if_video({dir / c.name, EntryKind::Regular});
    EXPECT_EQ(video.has_value(), c.video) << c.name;
  }
  // A video whose metadata cannot be read is left out.
  EXPECT_FALSE(rk::probe_if_video({dir / "missing.mp4", EntryKind::Regular}).has_value());
}

TEST(ParallelScan, AProbeThatFloodsItsOutputIsStoppedAndTheScanGoesOn) {
  rk::test::TempDir bin;
  rk::test::TempDir root;
  // For flood.mp4 the stand-in writes 16 times the cap (a bound of its own, so that a reader
  // without the cap fails this test instead of the machine); for fine.mp4 a short report.
  rk::test::write_stub_program(bin.path(), "ffprobe",
                               "case \"$7\" in\n"
                               "  */flood.mp4) yes 'no end' | head -c 268435456 ;;\n"
                               "  *) echo '{\"format\":{\"bit_rate\":\"7\"}}' ;;\n"
                               "esac");
  rk::test::ScopedEnv path("PATH", rk::test::stub_path(bin.path()));
  rk::test::write_file(root / "flood.mp4", "flood");
  rk::test::write_file(root / "fine.mp4", "fine");

  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStdout();
  const auto node = scan_directory_parallel(FolderManager{}, root.path(), 0, -1);
  const std::string printed = testing::internal::GetCapturedStdout();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);

  ASSERT_TRUE(node.has_value()) << node.error().text;
  EXPECT_EQ(printed, "ffprobe 命令执行失败: wrote more than 16 MiB to standard output\n");
  ASSERT_EQ(node->videos.size(), 2u);
  for (const rk::VideoInfo& video : node->videos) {
    if (video.name == "flood.mp4") {
      EXPECT_EQ(video.size, 5u);
      EXPECT_EQ(video.container_format, "");
      EXPECT_FALSE(video.bit_rate || video.duration || video.codec || video.audio_codec ||
                   video.resolution || video.frame_rate);
    } else {
      EXPECT_EQ(video.container_format, "MP4");
      EXPECT_EQ(video.bit_rate, 7u);
    }
  }
  EXPECT_LT(elapsed, std::chrono::seconds(30));
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024) << "KiB of peak memory added";
}

TEST(ParallelScan, VideoWhoseMetadataCannotBeReadIsLeftOut) {
  if (!rk::test::without_dac_override()) return;
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "ro" / "clip.mp4", "");
  fs::create_directories(root / "ro" / "sub");
  // Readable but not searchable: the entries are listed, their metadata cannot be read.
  fs::permissions(root / "ro", fs::perms::owner_read);
  const auto node = scan_directory_parallel(FolderManager{}, root.path(), 0, -1);
  ASSERT_TRUE(node.has_value());
  const DirectoryNode* ro = rk::test::find_child(*node, "ro");
  ASSERT_NE(ro, nullptr);
  EXPECT_TRUE(ro->videos.empty());
  EXPECT_EQ(ro->video_count, 0u);
  // The sub-directory cannot be entered; ls runs, fails, and leaves an empty node.
  ASSERT_EQ(rk::test::child_names(*ro), (std::vector<std::string>{"sub"}));
  EXPECT_FALSE(ro->children[0].modified_time.has_value());
}

struct UnreadableCase {
  const char* label;
  bool locked_is_root;
  bool with_ls;

  friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.label; }
};

class ParallelUnreadable : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(ParallelUnreadable, FallsBackOnLs) {
  if (!rk::test::without_dac_override()) return;
  const UnreadableCase c = GetParam();
  rk::test::StubProbe probe(c.with_ls);
  rk::test::TempDir root;
  rk::test::write_file(root / "top.mp4", "");
  rk::test::write_file(root / "locked" / "inside.mp4", "");
  fs::permissions(root / "locked", fs::perms::none);
  const fs::path scanned = c.locked_is_root ? root / "locked" : root.path();

  const auto node = scan_directory_parallel(FolderManager{}, scanned, 0, -1);
  if (c.locked_is_root) {
    if (c.with_ls) {
      ASSERT_TRUE(node.has_value());
      EXPECT_TRUE(node->children.empty() && node->videos.empty());
      EXPECT_EQ(node->name, "locked");
    } else {
      ASSERT_FALSE(node.has_value());
      EXPECT_EQ(node.error().text, "program not found");
    }
    return;
  }
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(rk::test::video_names(*node), (std::vector<std::string>{"top.mp4"}));
  const DirectoryNode* child = rk::test::find_child(*node, "locked");
  if (c.with_ls) {
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->children.empty() && child->videos.empty());
  } else {
    EXPECT_EQ(child, nullptr);
  }
  EXPECT_EQ(node->video_count, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelUnreadable,
                         ::testing::Values(UnreadableCase{"RootWithLs", true, true},
                                           UnreadableCase{"RootWithoutLs", true, false},
                                           UnreadableCase{"SubWithLs", false, true},
                                           UnreadableCase{"SubWithoutLs", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ParallelScan, ListingFallbackKeepsOnlyEntriesFoundAgain) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "a.mp4", "");
  fs::create_directory(root / "sub");
  // The directory "cannot be enumerated" the first time only: the fallback's fresh
  // enumerations find the listed entries again.
  auto refused = std::make_shared<std::atomic<bool>>(false);
  rk::ScanSources sources = rk::default_scan_sources();
  sources.open_directory = [&root, refused](const fs::path& dir) -> rk::Result<DirEnumerator> {
    if (dir == root.path() && !refused->exchange(true)) {
      return std::unexpected(rk::AppError::system(EACCES));
    }
    return DirEnumerator::open(dir);
  };
  const auto node = scan_directory_parallel(FolderManager{}, root.path(), 0, -1, sources);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(rk::test::video_names(*node), (std::vector<std::string>{"a.mp4"}));
  EXPECT_EQ(rk::test::child_names(*node), (std::vector<std::string>{"sub"}));
}
