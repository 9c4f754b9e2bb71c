// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "library/folder_manager.hpp"
#include "library/parallel_scanner.hpp"
#include "library/scan_context.hpp"
#include "library/scan_tree.hpp"
#include "platform/dir_enum.hpp"

namespace fs = std::filesystem;
using rk::FolderManager;
using rk::scan_directory_parallel;
using rk::platform::DirEnumerator;
using rk::platform::EntryKind;
using rk::platform::RawDirStep;

// Five videos are laid out so the counts can be told apart. Two sit at the root, two in "three"
// and one in "three/inner". "none" holds only an empty directory, so its count must be zero rather
// than missing.
TEST(ParallelScan, CountsAddUpOverTheSubtree) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "x.mp4", "");
  rk::test::write_file(root / "y.mov", "");
  rk::test::write_file(root / "three" / "a.mp4", "");
  rk::test::write_file(root / "three" / "b.flv", "");
  rk::test::write_file(root / "three" / "inner" / "c.wmv", "");
  fs::create_directories(root / "none" / "empty");
  // Output is captured around the scan alone, so the lines matched below are only those the
  // scanner printed.
  testing::internal::CaptureStdout();
  const auto node = scan_directory_parallel(FolderManager{}, root.path(), 0, -1);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(node.has_value());
  // One line per direct sub-directory, none for the levels below.
  const std::regex line("\\[FolderManager\\] 扫描子目录\\(depth=1\\): " + root.path().string() +
                        "/(three|none) 在线程: [0-9]+ \\(name=[^)]+\\)\n");
  // Group 1 of each match is the sub-directory name. Sorting the names afterwards makes the check
  // independent of which thread printed first.
  std::vector<std::string> lines;
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    lines.push_back((*it)[1]);
  }
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"none", "three"})) << out;
  // Exactly two newlines means nothing else was printed, neither a line for three/inner at depth 2
  // nor one for the root itself.
  EXPECT_EQ(std::ranges::count(out, '\n'), 2) << out;
  // The root total is 5 (x, y, a, b, c). That shows video_count sums the whole subtree. "three"
  // gets 3 because inner's c.wmv is included.
  EXPECT_EQ(node->video_count, 5u);
  EXPECT_EQ(rk::test::find_child(*node, "three")->video_count, 3u);
  EXPECT_EQ(rk::test::find_child(*node, "none")->video_count, 0u);
}

TEST(ParallelScan, TakesAtMostTenThousandEntriesOfADirectory) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  // 12000 entries with 120 sub-directories and 120 videos: a sixth of each is sure to be cut.
  for (int i = 0; i < 12000; ++i) {
    const std::string n = std::to_string(i);
    // Every hundredth index gives one directory and the next index one .mp4, so dir0..dir11900
    // make 120 directories. There are 120 videos, and the other 11760 entries are plain text
    // files.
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
  // This replays the enumeration the scanner sees and counts the directories and videos among its
  // first 10000 entries. The assertions below make sure some of each fall past the cut, so the
  // checks cannot pass without a cap.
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
  // Under the default cap the node holds exactly the directories and videos counted above, not all
  // 120 of each.
  EXPECT_EQ(node->children.size(), dirs);
  EXPECT_EQ(node->videos.size(), videos);

  // A small cap on a directory of videos and sub-directories only: every taken entry shows, so
  // the cap is met exactly, by the first entries of the enumeration.
  rk::test::TempDir mixed;
  for (int i = 0; i < 4; ++i) {
    rk::test::write_file(mixed / ("v" + std::to_string(i) + ".mp4"), "");
    fs::create_directory(mixed / ("d" + std::to_string(i)));
  }
  // With an always-true filter, all eight names come back in enumeration order. Only the first
  // three are kept, and they are sorted for a set comparison.
  std::vector<std::string> first_three =
      rk::test::enumeration_order(mixed.path(), [](const auto&) { return true; });
  first_three.resize(3);
  std::ranges::sort(first_three);
  manager.max_entries = 3;
  const auto capped = scan_directory_parallel(manager, mixed.path(), 0, -1);
  ASSERT_TRUE(capped.has_value());
  // Children and videos are merged and sorted. Every entry here is shown, so with a cap of 3 the
  // result must be exactly the first three enumerated names.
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
  // The script interleaves two unreadable entries with a.mp4 and b.mp4. It then ends in a stream
  // error, which the trailing comment says repeats without an end.
  const rk::ScanSources sources = rk::test::scripted_listing(
      root.path(), {{RawDirStep::Kind::EntryError, {"gone.mp4", EntryKind::Other}, 2},
                    {RawDirStep::Kind::Entry, {"a.mp4", EntryKind::Regular}, 0},
                    {RawDirStep::Kind::EntryError, {"gone2.mp4", EntryKind::Other}, 2},
                    {RawDirStep::Kind::Entry, {"b.mp4", EntryKind::Regular}, 0},
                    {RawDirStep::Kind::StreamError, {}, 5}});  // without end
  FolderManager manager;
  manager.max_entries = 2;  // errors do not count against the cap
  // With a cap of 2, the two readable entries fill the cap. Because the errors were skipped
  // without counting, both videos appear, in listing order.
  const auto node = scan_directory_parallel(manager, root.path(), 0, -1, sources);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(rk::test::video_names(*node), (std::vector<std::string>{"a.mp4", "b.mp4"}));

  manager.max_entries = 10;  // the stream's endless failures end the listing too
  // The same sources drive a second scan. A cap of 10 is never reached, so only the failing stream
  // can stop the listing, and the node still holds just the two videos.
  const auto uncapped = scan_directory_parallel(manager, root.path(), 0, -1, sources);
  ASSERT_TRUE(uncapped.has_value());
  EXPECT_EQ(uncapped->videos.size(), 2u);
}

TEST(ParallelScan, AProbeThatFloodsItsOutputIsStoppedAndTheScanGoesOn) {
  rk::test::TempDir bin;
  rk::test::TempDir root;
  // For flood.mp4 the stand-in writes 16 times the cap (a bound of its own, so that a reader
  // without the cap fails this test instead of the machine); for fine.mp4 a short report.
  rk::test::write_stub_program(bin.path(), "ffprobe",
                               "for a; do last=$a; done\n"
                               "case \"$last\" in\n"
                               "  */flood.mp4) yes 'no end' | head -c 268435456 ;;\n"
                               "  *) echo '{\"format\":{\"bit_rate\":\"7\"}}' ;;\n"
                               "esac");
  // The scoped PATH change lets the scanner find the scripted ffprobe in bin, and only for this
  // test.
  rk::test::ScopedEnv path("PATH", rk::test::stub_path(bin.path()));
  rk::test::write_file(root / "flood.mp4", "flood");
  rk::test::write_file(root / "fine.mp4", "fine");

  // Peak resident size is read before and after the scan, so the memory check below measures only
  // what the scan added.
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
  // Only flood.mp4 fails, so the captured output is that single failure line. fine.mp4 prints
  // nothing.
  EXPECT_EQ(printed, "ffprobe 命令执行失败: wrote more than 16 MiB to standard output\n");
  ASSERT_EQ(node->videos.size(), 2u);
  for (const rk::VideoInfo& video : node->videos) {
    if (video.name == "flood.mp4") {
      // The size 5 is the length of the written content "flood". Every probed field stays empty,
      // yet the entry is still kept as a video.
      EXPECT_EQ(video.size, 5u);
      EXPECT_EQ(video.container_format, "");
      EXPECT_FALSE(video.bit_rate || video.duration || video.codec || video.audio_codec ||
                   video.resolution || video.frame_rate);
    } else {
      // The short JSON report for fine.mp4 fills in the bit rate of 7. The container format shows
      // as "MP4".
      EXPECT_EQ(video.container_format, "MP4");
      EXPECT_EQ(video.bit_rate, 7u);
    }
  }
  // The time bound and the 128 MiB memory bound fail the test if the scan reads the whole 256 MiB
  // flood instead of stopping it.
  EXPECT_LT(elapsed, std::chrono::seconds(30));
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024) << "KiB of peak memory added";
}

TEST(ParallelScan, ListingFallbackKeepsOnlyEntriesFoundAgain) {
  rk::test::StubProbe probe;
  rk::test::TempDir root;
  rk::test::write_file(root / "a.mp4", "");
  fs::create_directory(root / "sub");
  // The directory "cannot be enumerated" the first time only: the fallback's fresh
  // enumerations find the listed entries again.
  auto refused = std::make_shared<std::atomic<bool>>(false);
  rk::ScanSources sources = rk::default_scan_sources();
  // exchange(true) returns false only on the first call for the root, so only that first open is
  // refused. The shared_ptr captured by value keeps the flag alive in every copy of the lambda.
  sources.open_directory = [&root, refused](const fs::path& dir) -> rk::Result<DirEnumerator> {
    if (dir == root.path() && !refused->exchange(true)) {
      return std::unexpected(rk::AppError::system(EACCES));
    }
    return DirEnumerator::open(dir);
  };
  const auto node = scan_directory_parallel(FolderManager{}, root.path(), 0, -1, sources);
  ASSERT_TRUE(node.has_value());
  // Both listed entries are found again by the fresh enumerations, so both survive the fallback.
  EXPECT_EQ(rk::test::video_names(*node), (std::vector<std::string>{"a.mp4"}));
  EXPECT_EQ(rk::test::child_names(*node), (std::vector<std::string>{"sub"}));
}

TEST(ParallelScan, ProbesOnlyFilesWithAVideoExtensionAndKeepsTheirOrder) {
  // The probe is counted through the scan's sources, so a second extension check anywhere in the
  // pass, or none at all, shows as a wrong set of probed paths.
  std::mutex mutex;
  // The mutex guards probed because scanner threads may call the probe concurrently.
  std::vector<fs::path> probed;
  rk::ScanSources sources = rk::default_scan_sources();
  // This probe fails only for broken.mkv. For every other path it returns a VideoInfo carrying
  // just the path.
  sources.probe = [&](fs::path path) -> rk::Result<rk::VideoInfo> {
    {
      std::lock_guard lock(mutex);
      probed.push_back(path);
    }
    if (path.filename() == "broken.mkv") {
      return std::unexpected(rk::AppError::message("metadata cannot be read"));
    }
    rk::VideoInfo info;
    info.path = path;
    return info;
  };
  // In this table, uppercase or mixed-case video extensions and names with extra dots are probed.
  // A bare ".mp4", a trailing dot, no extension and a video extension followed by another one are
  // not probed.
  const struct {
    const char* name;
    bool probed;
  } cases[] = {
      {"clip.MP4", true}, {"a.b.mkv", true},       {"x.WebM", true},     {"broken.mkv", true},
      {".mp4", false},    {"clip", false},         {"notes.txt", false}, {"clip.", false},
      {"z.avi", true},    {"clip.mp4.txt", false},
  };
  rk::test::TempDir root;
  std::vector<fs::path> expected;
  for (const auto& c : cases) {
    const rk::ScanEntry entry{root / c.name, EntryKind::Regular};
    // probe_if_video is called directly, with no files on disk. A value is expected only for names
    // that are probed and whose probe succeeds, so broken.mkv is probed but yields nothing.
    const auto video = rk::probe_if_video(entry, sources);
    const bool accepted = c.probed && std::string(c.name) != "broken.mkv";
    EXPECT_EQ(video.has_value(), accepted) << c.name;
    if (video) {
      EXPECT_EQ(video->path, entry.path);
    }
    if (c.probed) expected.push_back(entry.path);
  }
  // Equality in case order shows each candidate was probed exactly once, and no other name was
  // probed.
  EXPECT_EQ(probed, expected);

  // In a scan every file entry goes through that one step, and the videos follow the
  // enumeration order, whatever order the probes finish in.
  probed.clear();
  for (const auto& c : cases) rk::test::write_file(root / c.name, "");
  const auto node = scan_directory_parallel(FolderManager{}, root.path(), 0, -1, sources);
  ASSERT_TRUE(node.has_value());
  // Both lists are sorted because the scanner's probes may run, and record themselves, in any
  // order.
  std::ranges::sort(probed);
  std::ranges::sort(expected);
  EXPECT_EQ(probed, expected);
  std::vector<fs::path> listed;
  auto listing = DirEnumerator::open(root.path());
  ASSERT_TRUE(listing.has_value());
  // A fresh enumeration gives the reference order, keeping only the names expected to come out as
  // videos.
  while (auto entry = listing->next()) {
    const fs::path path = root / (*entry)->name;
    const std::string name = (*entry)->name;
    if (std::ranges::any_of(cases, [&](const auto& c) {
          return c.probed && name == c.name && name != "broken.mkv";
        })) {
      listed.push_back(path);
    }
  }
  std::vector<fs::path> videos;
  for (const auto& video : node->videos) videos.push_back(video.path);
  EXPECT_EQ(videos, listed);
  // Five names are probed, minus the failing broken.mkv, which gives 4. A failed probe does not
  // count as a video.
  EXPECT_EQ(node->video_count, 4u);
}
