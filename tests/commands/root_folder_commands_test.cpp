// SPDX-License-Identifier: MIT
#include "commands/root_folder_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "command_harness.hpp"
#include "support/fixtures.hpp"
#include "support/pipe_guard.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::call;

// Builds the single-argument object that the path-taking commands read, holding the path's native
// string under "path".
Json args_of(const fs::path& path) { return Json{{"path", path.string()}}; }

// Normalisation turns backslashes into forward slashes and drops trailing separators, so "/" and
// "//" become empty. It keeps letter case and leaves "." and ".." segments unresolved.
TEST(RootFolderIds, NormalisedPathAndDeterministicId) {
  const std::pair<const char*, const char*> paths[] = {
      {"D:\\Videos\\", "D:/Videos"},
      {"D:\\Videos", "D:/Videos"},
      {"C:\\", "C:"},
      {"/srv/videos//", "/srv/videos"},
      {"/", ""},
      {"//", ""},
      {"/a/./b/../c", "/a/./b/../c"},
      {"d:\\videos", "d:/videos"},
  };
  // Streaming the input onto the expectation names the failing row in the test output.
  for (const auto& [path, normalized] : paths) {
    EXPECT_EQ(normalize_root_path(fs::path(path)), normalized) << path;
  }
  // Version-5 UUID of "win:D:1A2B-3C4D::D:/Videos" in the URL name space, computed elsewhere.
  EXPECT_EQ(deterministic_root_id("win:D:1A2B-3C4D", "D:/Videos"),
            "a9a49326-78b6-5c04-9356-af8b5f71fdb9");
  EXPECT_EQ(deterministic_root_id("custom:abc", "/x"), "2e6fd91d-173e-5bbe-a2a9-afe334f83ebc");
  // The two paths differ only in case, so the two ids differ. The id keeps whatever case
  // normalisation left, and normalisation folds none.
  EXPECT_NE(deterministic_root_id("win:D:1A2B-3C4D", "d:/videos"),
            deterministic_root_id("win:D:1A2B-3C4D", "D:/Videos"));
}

TEST(RootFolderCommands, DebugFormOfTheName) {
  EXPECT_EQ(debug_form(std::nullopt), "None");
  EXPECT_EQ(debug_form(std::string("")), "Some(\"\")");
  EXPECT_EQ(debug_form(std::string("电影")), "Some(\"电影\")");
  EXPECT_EQ(debug_form(std::string("a\"b\\c")), "Some(\"a\\\"b\\\\c\")");
  EXPECT_EQ(debug_form(std::string("a\nb\x01")), "Some(\"a\\nb\\u{1}\")");
}

// Both calls register the same directory, yet each gets its own id.
TEST(RootFolderCommands, AddRegistersANewRandomIdEachTime) {
  test::TempDir dir;
  auto state = create_app_state();
  testing::internal::CaptureStdout();
  const auto first = call(*state, "add_root_folder", args_of(dir.path()));
  const auto second =
      call(*state, "add_root_folder", Json{{"path", dir.path().string()}, {"name", "My \"V\""}});
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first.ok) << first;
  ASSERT_TRUE(second.ok) << second;
  const std::string id = first.json().get<std::string>();
  // A canonical UUID is 8-4-4-4-12 hex digits with dashes, 36 characters in all. Index 14 is the
  // first digit of the third group, the version digit, and '4' marks a random UUID.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, second.json().get<std::string>());
  // Each add logs the path and the name's debug_form. The first call has no name, so it logs None.
  EXPECT_EQ(printed, "添加根文件夹: " + dir.path().string() + " (名称: None)\n" + "添加根文件夹: " +
                         dir.path().string() + " (名称: Some(\"My \\\"V\\\"\"))\n");

  // A newly added root is enabled, has max_depth -1 and has no last_scan.
  const auto roots = call(*state, "get_root_folders").json();
  ASSERT_EQ(roots.size(), 2u);
  for (const auto& root : roots) {
    EXPECT_EQ(root["path"], dir.path().string());
    EXPECT_EQ(root["enabled"], true);
    EXPECT_EQ(root["max_depth"], -1);
    EXPECT_TRUE(root["last_scan"].is_null());
  }
}

// The dangling link is reported as missing, not as a link, so existence is checked through the
// link.
TEST(RootFolderCommands, BadPathsAreRefusedAndRegisterNothing) {
  test::TempDir dir;
  test::write_file(dir / "file.mp4", "x");
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  auto state = create_app_state();
  const std::pair<fs::path, const char*> cases[] = {
      {dir / "missing", "路径不存在"},
      {dir / "dangling", "路径不存在"},
      {dir / "file.mp4", "路径不是目录"},
  };
  // Both add commands run the same path checks in the same order, so each case gets the same
  // message from either command.
  for (const char* command : {"add_root_folder", "add_root_folder_deterministic"}) {
    for (const auto& [path, error] : cases) {
      const auto reply = call(*state, command, args_of(path));
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.body, error) << command << " " << path;
    }
    // Cutting at the NUL would leave the temp directory itself, which exists. The path must
    // instead be taken whole and found missing.
    const auto nul =
        call(*state, command, Json{{"path", dir.path().string() + std::string(1, '\0')}});
    EXPECT_EQ(nul.body, "路径不存在") << "a NUL must not cut the path short";
  }
  // After the failed calls of both commands, the list is still empty.
  EXPECT_EQ(call(*state, "get_root_folders").body, "[]");
  // A link to a directory counts as a directory, and the path is kept as given.
  const auto linked = call(*state, "add_root_folder", args_of(dir / "link"));
  ASSERT_TRUE(linked.ok) << linked;
  EXPECT_EQ(call(*state, "get_root_folders").json()[0]["path"], (dir / "link").string());
}

// ScopedCwd changes the working directory only for this test. base is read back with current_path,
// so any link in the temp directory's path is resolved the same way the command resolves it.
TEST(RootFolderCommands, RelativePathsFollowTheWorkingDirectory) {
  test::TempDir dir;
  fs::create_directories(dir / "Videos");
  test::ScopedCwd cwd(dir.path());
  const std::string base = fs::current_path().string();
  auto state = create_app_state();
  ASSERT_TRUE(call(*state, "add_root_folder", Json{{"path", "Videos"}}).ok);
  EXPECT_EQ(call(*state, "get_root_folders").json()[0]["path"], base + "/Videos");
  EXPECT_EQ(call(*state, "add_root_folder", Json{{"path", "Other"}}).body, "路径不存在");

  // get_absolute_path only joins the input to the working directory with "/". It does not check
  // existence and does not collapse "..". An empty input gives base + "/", and an absolute input
  // comes back unchanged.
  const std::pair<const char*, std::string> absolute[] = {
      {"a/b", base + "/a/b"}, {"/x/y", "/x/y"}, {"", base + "/"}, {"../z", base + "/../z"}};
  for (const auto& [relative, expected] : absolute) {
    const auto reply = call(*state, "get_absolute_path", Json{{"relativePath", relative}});
    ASSERT_TRUE(reply.ok) << reply;
    EXPECT_EQ(reply.json(), expected) << relative;
  }
}

// The id is derived from the folder's volume key and its normalised path. plain + "//" therefore
// gives the same id as plain.
TEST(RootFolderCommands, DeterministicIdIsStableForOneFolder) {
  test::TempDir dir;
  fs::create_directories(dir / "Videos");
  const std::string plain = (dir / "Videos").string();
  auto state = create_app_state();
  const auto first = call(*state, "add_root_folder_deterministic", Json{{"path", plain}});
  const auto second = call(*state, "add_root_folder_deterministic",
                           Json{{"path", plain + "//"}, {"name", "again"}});
  ASSERT_TRUE(first.ok) << first;
  ASSERT_TRUE(second.ok) << second;
  EXPECT_EQ(first.body, second.body);

  // The key comes from the identity file the first call wrote into the folder.
  const auto identity = test::read_file(dir / "Videos" / ".reelkeeper.volume-id");
  ASSERT_TRUE(identity.has_value());
  // Trailing whitespace and newlines in the file are trimmed before the "custom:" prefix is added.
  // The remainder is 36 characters, matching a UUID string.
  const std::string key =
      "custom:" + identity->substr(0, identity->find_last_not_of(" \t\r\n") + 1);
  EXPECT_EQ(key.size(), 7u + 36u);
  EXPECT_EQ(call(*state, "get_volume_key", Json{{"rootId", first.json()}}).json(), key);
  const std::string id = first.json().get<std::string>();
  EXPECT_EQ(id, deterministic_root_id(key, plain));
  // The deterministic id is a version-5, name-based UUID, unlike the version-4 id of
  // add_root_folder.
  EXPECT_EQ(id[14], '5');

  // One record under the id, holding the path and name of the later call.
  const auto roots = call(*state, "get_root_folders").json();
  // The second add replaces the first record under the same id. It stores the path as given, not
  // normalised, along with the new name.
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]["path"], plain + "//");
  EXPECT_EQ(roots[0]["name"], "again");

  // A new process state (a restart) gives the same folder the same id.
  auto restarted = create_app_state();
  EXPECT_EQ(call(*restarted, "add_root_folder_deterministic", Json{{"path", plain}}).body,
            first.body);
}

// The page asks for the key at every navigation: what killed runs left goes at the first ask of
// a run, and the folder is not listed at every later one.
TEST(RootFolderCommands, VolumeKeyRemovesLeftoversAtTheFirstAskOfARun) {
  // add_root is called on the locked manager directly. The temporary guard releases the lock at
  // the end of that statement, before any command runs.
  test::TempDir dir;
  test::write_file(dir / ".reelkeeper.volume-id", "abc");
  const std::string left = ".reelkeeper.volume-id.tmp-0123456789abcdef";
  auto state = create_app_state();
  const std::string id = state->folder_manager.lock()->add_root(dir.path(), "v");
  // The leftover temp file is written before each ask. After the first ask only the identity file
  // remains. After the second ask the leftover stays, because cleanup happens only at a run's
  // first ask.
  for (const std::vector<std::string>& after :
       {std::vector<std::string>{".reelkeeper.volume-id"},
        std::vector<std::string>{".reelkeeper.volume-id", left}}) {
    test::write_file(dir / left, "half");
    EXPECT_EQ(call(*state, "get_volume_key", Json{{"rootId", id}}).json(), "custom:abc");
    EXPECT_EQ(test::names_in(dir.path()), after);
  }
}

TEST(RootFolderCommands, PipeAsTheIdentityFileNeitherBlocksNorHoldsTheLock) {
  test::TempDir dir;
  const auto pipe = dir / ".reelkeeper.volume-id";
  // A FIFO named like the identity file blocks any plain open-for-read until a writer appears.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  auto state = create_app_state();
  const std::string id = state->folder_manager.lock()->add_root(dir.path(), "v");
  const auto reply = test::run_past_pipe(pipe, [&] {
    return call(*state, "get_volume_key", Json{{"rootId", id}});
  });
  ASSERT_TRUE(reply.ok) << reply;
  // The pipe is not read and counts as no identity; a written one takes its place.
  EXPECT_EQ(reply.json(), "custom:" + test::read_file(pipe).value());
  // Succeeding here shows the folder manager is usable again once the key lookup has returned.
  EXPECT_TRUE(call(*state, "get_root_folders").ok);
}

TEST(RootFolderCommands, DeterministicAddFailsWhenNoVolumeKeyCanBeMade) {
  // This test cannot run when the process can bypass permissions, so it returns early there.
  if (!test::without_dac_override()) return;
  test::TempDir dir;
  fs::create_directories(dir / "ro");
  // Mode 0555 makes the folder read-only, so no identity file can be created inside it.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  // No identity file can be written, and no `cmd` can be found for the serial.
  test::ScopedEnv path("PATH", (dir / "empty").string());
  auto state = create_app_state();
  const auto reply = call(*state, "add_root_folder_deterministic", args_of(dir / "ro"));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "无法获取卷标识: program not found");
  // A failed key lookup leaves no record behind.
  EXPECT_EQ(state->folder_manager.lock()->roots.size(), 0u);
}

TEST(RootFolderCommands, RemoveListAndLookUp) {
  test::TempDir dir;
  auto state = create_app_state();
  const std::string id = call(*state, "add_root_folder", args_of(dir.path())).json();
  // Capture starts after the add, so only the three logged lines below are expected.
  testing::internal::CaptureStdout();
  const auto unknown = call(*state, "remove_root_folder", Json{{"id", "nope"}});
  const auto list = call(*state, "get_root_folders");
  const auto removed = call(*state, "remove_root_folder", Json{{"id", id}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "移除根文件夹: nope\n获取根文件夹列表\n移除根文件夹: " + id + "\n");
  // Removing an unknown id is not an error; it replies false.
  EXPECT_EQ(unknown.body, "false");
  EXPECT_EQ(list.json().size(), 1u);
  EXPECT_EQ(removed.body, "true");
  EXPECT_EQ(call(*state, "get_root_folders").body, "[]");

  // Once removed, the id is unknown to every root lookup, so these commands reply with the
  // missing-root message.
  EXPECT_EQ(call(*state, "get_volume_key", Json{{"rootId", id}}).body, "根文件夹不存在");
  EXPECT_EQ(call(*state, "to_relative_path", Json{{"rootId", id}, {"absolutePath", "/"}}).body,
            "根文件夹不存在");
}

TEST(RootFolderCommands, RelativeToARoot) {
  test::TempDir dir;
  fs::create_directories(dir / "Videos");
  auto state = create_app_state();
  const std::string root = (dir / "Videos").string();
  const std::string id = call(*state, "add_root_folder", Json{{"path", root}}).json();
  // Matching is by path components, not string prefix: root + "2/a" shares the characters but is
  // not inside the root. The root itself, with or without a trailing slash, maps to "".
  const std::pair<std::string, std::string> cases[] = {
      {root + "/a/b.mp4", "a/b.mp4"},
      {root, ""},
      {root + "/", ""},
      {root + "2/a", "prefix not found"},
      {"/elsewhere/a", "prefix not found"},
  };
  for (const auto& [absolute, expected] : cases) {
    const auto reply =
        call(*state, "to_relative_path", Json{{"rootId", id}, {"absolutePath", absolute}});
    // On success the relative string is compared; on failure the error body is compared instead.
    EXPECT_EQ(reply.ok ? reply.json().get<std::string>() : reply.body, expected) << absolute;
  }
}

}  // namespace
}  // namespace rk
