// SPDX-License-Identifier: MIT
#include "commands/scan_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "command_harness.hpp"
#include "support/fixtures.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::call;

// root/a.mp4 + a.jpg, root/sub/b.mp4 + b.jpg, registered under a random id.
struct ScannedLibrary {
  test::TempDir dir;
  fs::path root = dir / "root";
  std::unique_ptr<AppState> state = create_app_state();
  std::string id;

  ScannedLibrary() {
    test::copy_clip(test::ClipKind::VideoAudio, root / "a.mp4");
    test::write_file(root / "a.jpg", "jpg");
    test::copy_clip(test::ClipKind::VideoOnly, root / "sub" / "b.mp4");
    test::write_file(root / "sub" / "b.jpg", "jpg");
    id = call(*state, "add_root_folder", Json{{"path", root.string()}}).json();
  }

  test::Reply scan() { return call(*state, "scan_directory", Json{{"rootId", id}}); }
  test::Reply tree() { return call(*state, "get_directory_tree", Json{{"rootId", id}}); }
};

// A root of `videos` stand-in videos, half of them one folder down, beside a file that is no
// video; one more video, "broken.mkv", is one the stand-in ffprobe fails on, which the tree
// still lists.
std::string add_stand_in_root(AppState& state, const fs::path& root, int videos) {
  for (int i = 0; i < videos; ++i) {
    test::write_file(root / (i % 2 == 0 ? "" : "sub") / (std::to_string(i) + ".mp4"), "x");
  }
  test::write_file(root / "notes.txt", "x");
  test::write_file(root / "sub" / "broken.mkv", "x");
  return call(state, "add_root_folder", Json{{"path", root.string()}}).json();
}

std::uint64_t scan_progress(AppState& state) {
  const auto reply = call(state, "get_scan_progress");
  EXPECT_TRUE(reply.ok) << reply;
  return reply.json().get<std::uint64_t>();
}

TEST(ScanCommands, ProgressCountsDescribedVideosWhileEitherScannerRuns) {
  test::TempDir dir;
  // Slow enough that the scan can be watched while it runs.
  test::write_stub_program(dir / "bin", "ffprobe",
                           "case \"$*\" in *broken*) exit 1;; esac\nsleep 0.1\n"
                           "echo '{\"format\":{\"bit_rate\":\"1\"}}'");
  test::ScopedEnv path("PATH", test::stub_path(dir / "bin"));
  for (const bool parallel : {true, false}) {
    SCOPED_TRACE(parallel ? "parallel" : "sequential");
    auto state = create_app_state();
    (*lock_folder_manager(*state))->parallel_scan = parallel;
    const std::string big = add_stand_in_root(*state, dir / (parallel ? "p" : "s") / "big", 10);
    const std::string small = add_stand_in_root(*state, dir / (parallel ? "p" : "s") / "small", 3);
    EXPECT_EQ(scan_progress(*state), 0u);

    // The command thread's part: the scan answers on the thread that dispatches it.
    auto scan = std::async(std::launch::async, [&] {
      return call(*state, "scan_directory", Json{{"rootId", big}});
    });
    std::vector<std::uint64_t> seen;
    while (scan.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      seen.push_back(scan_progress(*state));
    }
    const auto tree = scan.get();
    ASSERT_TRUE(tree.ok) << tree;
    EXPECT_EQ(tree.json()["video_count"], 11);
    EXPECT_TRUE(std::ranges::is_sorted(seen)) << testing::PrintToString(seen);
    EXPECT_TRUE(std::ranges::any_of(seen, [](std::uint64_t n) { return n > 0 && n < 11; }))
        << testing::PrintToString(seen);
    EXPECT_EQ(scan_progress(*state), 11u);

    // The next scan counts from nothing, and a scan that fails resets the count too.
    ASSERT_TRUE(call(*state, "scan_directory", Json{{"rootId", small}}).ok);
    EXPECT_EQ(scan_progress(*state), 4u);
    EXPECT_FALSE(call(*state, "scan_directory", Json{{"rootId", "none"}}).ok);
    EXPECT_EQ(scan_progress(*state), 0u);
  }
}

TEST(ScanCommands, ScanBuildsTheTreeAndRegistersTopLevelCovers) {
  ScannedLibrary lib;
  testing::internal::CaptureStdout();
  const auto reply = lib.scan();
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reply.ok) << reply;
  const Json tree = reply.json();
  EXPECT_EQ(tree["path"], lib.root.string());
  EXPECT_EQ(tree["video_count"], 2);
  ASSERT_EQ(tree["videos"].size(), 1u);
  EXPECT_EQ(tree["videos"][0]["container_format"], "MP4");
  ASSERT_EQ(tree["children"].size(), 1u);
  EXPECT_EQ(tree["children"][0]["videos"][0]["resolution"], Json::parse("[160,120]"));

  const std::string started = "开始扫描目录，root_id: " + lib.id + "\n封面文件扫描完成\n";
  EXPECT_EQ(printed.substr(0, started.size()), started);

  // Covers of the top directory are registered with their video; deeper ones are not.
  const auto a =
      call(*lib.state, "get_cover_info", Json{{"coverPath", (lib.root / "a.jpg").string()}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.json()["associated_video"], (lib.root / "a.mp4").string());
  EXPECT_EQ(a.json()["format"], "JPG");
  EXPECT_TRUE(a.json()["dimensions"].is_null());
  // Paths are compared by their components.
  EXPECT_TRUE(
      call(*lib.state, "get_cover_info", Json{{"coverPath", lib.root.string() + "//./a.jpg"}}).ok);
  EXPECT_EQ(
      call(*lib.state, "get_cover_info", Json{{"coverPath", (lib.root / "sub" / "b.jpg").string()}})
          .body,
      "封面不存在");
  EXPECT_EQ(call(*lib.state, "find_cover_for_video",
                 Json{{"videoPath", (lib.root / "sub" / "b.mp4").string()}})
                .json(),
            (lib.root / "sub" / "b.jpg").string());

  // The cached copy equals the reply.
  EXPECT_EQ(lib.tree().json(), tree);
}

TEST(ScanCommands, CachedTreeLifecycle) {
  ScannedLibrary lib;
  EXPECT_EQ(lib.tree().body, "null");
  ASSERT_TRUE(lib.scan().ok);
  EXPECT_EQ(lib.tree().json()["video_count"], 2);

  testing::internal::CaptureStdout();
  const auto rescan = call(*lib.state, "rescan_directory", Json{{"rootId", lib.id}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "重新扫描根文件夹: root (" + lib.root.string() + ")\n");
  EXPECT_EQ(rescan.body, "null");
  EXPECT_EQ(lib.tree().body, "null");

  // A second scan reflects the disk as it is now.
  fs::remove(lib.root / "sub" / "b.mp4");
  const auto again = lib.scan();
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.json()["video_count"], 1);
  EXPECT_EQ(lib.tree().json(), again.json());

  // A removed root keeps its cached tree, but can no longer be scanned or rescanned.
  EXPECT_EQ(call(*lib.state, "remove_root_folder", Json{{"id", lib.id}}).body, "true");
  EXPECT_EQ(lib.tree().json(), again.json());
  testing::internal::CaptureStdout();
  EXPECT_EQ(call(*lib.state, "rescan_directory", Json{{"rootId", lib.id}}).body, "根文件夹不存在");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ScanCommands, UnknownRootChangesNothing) {
  ScannedLibrary lib;
  testing::internal::CaptureStdout();
  const auto reply = call(*lib.state, "scan_directory", Json{{"rootId", "nope"}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "开始扫描目录，root_id: nope\n未找到根文件夹: nope\n");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "未找到根文件夹");
  EXPECT_TRUE(lib.state->cover_manager.lock()->covers.empty());
  EXPECT_TRUE(lib.state->folder_manager.lock()->tree_cache.empty());
}

TEST(ScanCommands, AScanJobThatThrowsPoisonsNothing) {
  ScannedLibrary lib;
  // The probe of a.mp4 and the listing of sub run out of memory: the first scan goes on
  // without them, the second cannot list the root at all.
  ScanSources failing = default_scan_sources();
  failing.probe = [](fs::path path) -> Result<VideoInfo> {
    if (path.filename() == "a.mp4") throw std::bad_alloc();
    return default_scan_sources().probe(std::move(path));
  };
  failing.open_directory = [&](const fs::path& dir) {
    if (dir.filename() == "sub") throw std::bad_alloc();
    return default_scan_sources().open_directory(dir);
  };
  ScanSources root_fails = default_scan_sources();
  root_fails.open_directory = [](const fs::path&) -> Result<platform::DirEnumerator> {
    throw std::bad_alloc();
  };

  const auto partial = scan_directory_with(*lib.state, lib.id, failing);
  const auto failed = scan_directory_with(*lib.state, lib.id, root_fails);
  ASSERT_TRUE(partial.has_value()) << partial.error();
  EXPECT_TRUE(partial->videos.empty());
  EXPECT_TRUE(partial->children.empty());
  EXPECT_EQ(failed.error(), "构建目录树失败: Cannot allocate memory (os error 12)");

  EXPECT_FALSE(lib.state->folder_manager.poisoned());
  EXPECT_FALSE(lib.state->cover_manager.poisoned());
  EXPECT_EQ(lib.tree().json()["video_count"], 0);  // the partial tree; the failed scan kept it
  EXPECT_TRUE(call(*lib.state, "get_root_folders").ok);
  EXPECT_TRUE(
      call(*lib.state, "find_cover_for_video", Json{{"videoPath", (lib.root / "a.mp4").string()}})
          .ok);
  const auto again = lib.scan();
  ASSERT_TRUE(again.ok) << again;
  EXPECT_EQ(again.json()["video_count"], 2);
}

TEST(ScanCommands, FailedRootScanKeepsTheEarlierTree) {
  if (!test::without_dac_override()) return;
  ScannedLibrary lib;
  const auto first = lib.scan();
  ASSERT_TRUE(first.ok) << first;
  // The root can no longer be listed, and the listing program cannot be started either.
  ASSERT_EQ(::chmod(lib.root.c_str(), 0), 0);
  test::ScopedEnv path("PATH", (lib.dir / "empty").string());
  testing::internal::CaptureStdout();
  const auto reply = lib.scan();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "构建目录树失败: program not found");
  EXPECT_NE(printed.find("\n构建目录树失败: program not found\n"), std::string::npos) << printed;
  ::chmod(lib.root.c_str(), 0755);
  EXPECT_EQ(lib.tree().json(), first.json());
}

}  // namespace
}  // namespace rk
