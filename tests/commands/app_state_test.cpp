// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "command_harness.hpp"
#include "support/fixtures.hpp"

namespace rk {
namespace {

using test::call;
using test::PendingCall;
using test::poison;

// The texts the page shows when a registry is poisoned.
constexpr const char* kFolderLockText = "无法获取文件夹管理器锁";
constexpr const char* kCoverLockText = "无法获取封面管理器锁";

TEST(Guarded, OnlyAnExceptionLeavingAHolderPoisons) {
  Guarded<int> value;
  { *value.lock() = 1; }
  EXPECT_FALSE(value.poisoned());

  try {
    auto handle = value.lock();
    handle.unlock();
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.poisoned());

  // An exception caught inside the holder does not leave it.
  {
    auto handle = value.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(value.poisoned());

  poison(value);
  EXPECT_TRUE(value.poisoned());
  // The lock is still acquired, with what the failed holder left, and the mark stays.
  auto handle = value.lock();
  EXPECT_TRUE(handle.poisoned());
  EXPECT_EQ(*handle, 1);
}

TEST(AppState, FreshStateHasNoRootsAndNoTrees) {
  auto state = create_app_state();
  EXPECT_EQ(call(*state, "get_root_folders").body, "[]");
  EXPECT_EQ(call(*state, "get_directory_tree", Json{{"rootId", "any"}}).body, "null");
  auto folders = state->folder_manager.lock();
  EXPECT_EQ(folders->max_entries, 10000u);
  EXPECT_EQ(folders->max_scan_depth, 100u);
  EXPECT_TRUE(folders->parallel_scan);
}

TEST(AppState, PoisonedCoverRegistryFailsOnlyTheCoverCommands) {
  test::TempDir dir;
  auto state = create_app_state();
  const std::string id = state->folder_manager.lock()->add_root(dir.path(), "r");
  poison(state->cover_manager);

  EXPECT_EQ(call(*state, "get_cover_info", Json{{"coverPath", (dir / "a.jpg").string()}}).body,
            kCoverLockText);
  EXPECT_EQ(
      call(*state, "find_cover_for_video", Json{{"videoPath", (dir / "a.mp4").string()}}).body,
      kCoverLockText);
  // The scan takes the folder lock, fails at the cover lock and lets the folder lock go again.
  const auto scan = call(*state, "scan_directory", Json{{"rootId", id}});
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(scan.body, kCoverLockText);
  const auto roots = call(*state, "get_root_folders");
  ASSERT_TRUE(roots.ok);
  EXPECT_EQ(roots.json().size(), 1u);
  EXPECT_TRUE(call(*state, "get_directory_tree", Json{{"rootId", id}}).ok);
}

TEST(AppState, PoisonedFolderRegistryFailsEveryFolderCommand) {
  test::TempDir dir;
  auto state = create_app_state();
  poison(state->folder_manager);
  poison(state->cover_manager);
  const std::pair<const char*, Json> folder_commands[] = {
      {"add_root_folder", Json{{"path", dir.path().string()}}},
      {"add_root_folder_deterministic", Json{{"path", dir.path().string()}}},
      {"remove_root_folder", Json{{"id", "x"}}},
      {"get_root_folders", Json::object()},
      {"get_volume_key", Json{{"rootId", "x"}}},
      {"to_relative_path", Json{{"rootId", "x"}, {"absolutePath", "/x"}}},
      {"get_directory_tree", Json{{"rootId", "x"}}},
      {"rescan_directory", Json{{"rootId", "x"}}},
      // With both registries poisoned the scan reports the folder lock, which it takes first.
      {"scan_directory", Json{{"rootId", "x"}}},
  };
  for (const auto& [name, args] : folder_commands) {
    const auto reply = call(*state, name, args);
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.body, kFolderLockText) << name;
  }
  // The path checks come before the lock: a bad path is reported first.
  EXPECT_EQ(call(*state, "add_root_folder", Json{{"path", (dir / "missing").string()}}).body,
            "路径不存在");
  // Commands that need neither registry still work.
  EXPECT_EQ(call(*state, "check_file_exists", Json{{"path", dir.path().string()}}).body, "false");
}

TEST(AppState, RescanWaitsForARunningScan) {
  // ffprobe that announces it has started and then takes its time: the scan holds both locks
  // all the while.
  test::TempDir dir;
  const auto stubs = dir / "bin";
  std::filesystem::create_directories(stubs);
  const auto started = dir / "probe-started";
  test::write_stub_program(stubs, "ffprobe", "touch '" + started.string() + "'\nsleep 1\nexit 1");
  test::ScopedEnv path("PATH", test::stub_path(stubs));
  const auto root = dir / "root";
  test::write_file(root / "a.mp4", "not a video");

  auto state = create_app_state();
  const std::string id = state->folder_manager.lock()->add_root(root, "r");

  std::thread scanner([&] {
    const auto reply = call(*state, "scan_directory", Json{{"rootId", id}});
    EXPECT_TRUE(reply.ok) << reply;
  });
  ASSERT_TRUE(test::wait_for_file(started, std::chrono::seconds(30)));

  PendingCall rescan(*state, "rescan_directory", Json{{"rootId", id}});
  EXPECT_TRUE(rescan.handled());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(rescan.ready()) << "the rescan did not wait for the folder lock";
  const auto reply = rescan.wait();
  scanner.join();
  EXPECT_TRUE(reply.ok) << reply;
  EXPECT_EQ(reply.body, "null");
  // The rescan ran after the scan had stored its tree, so the tree is gone again.
  EXPECT_EQ(call(*state, "get_directory_tree", Json{{"rootId", id}}).body, "null");
}

}  // namespace
}  // namespace rk
