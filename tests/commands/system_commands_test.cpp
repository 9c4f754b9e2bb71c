// SPDX-License-Identifier: MIT
#include "commands/system_commands.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "command_harness.hpp"
#include "support/fixtures.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::call;

// Stand-in programs on PATH that write their argv, NUL-separated, to a file.
struct Recorders {
  test::TempDir dir;
  fs::path bin = dir / "bin";
  fs::path record = dir / "argv";
  test::ScopedEnv path{"PATH", test::stub_path(bin)};

  Recorders() { fs::create_directories(bin); }

  void add(const std::string& name) {
    test::write_stub_program(bin, name,
                             "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                 record.string() +
                                 ".tmp'\n"
                                 "mv '" +
                                 record.string() + ".tmp' '" + record.string() + "'");
  }

  // The recorded argv, waiting a little for a program that is still on its way.
  std::optional<std::vector<std::string>> argv() const {
    test::wait_for_file(record);
    const auto content = test::read_file(record);
    if (!content) return std::nullopt;
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t end; (end = content->find('\0', start)) != std::string::npos;
         start = end + 1) {
      args.push_back(content->substr(start, end - start));
    }
    return args;
  }
};

using Args = std::vector<std::string>;

TEST(SystemCommands, ExecuteCommandPassesEachArgumentWhole) {
  const Args cases[] = {
      {},
      {"a b", "say \"hi\"", "x&y", "", "back\\slash\\", "tab\there", "$(touch pwned)", "; ls"},
  };
  for (const auto& args : cases) {
    Recorders stubs;
    stubs.add("recorder");
    auto state = create_app_state();
    const auto reply =
        call(*state, "execute_command", Json{{"command", "recorder"}, {"args", args}});
    ASSERT_TRUE(reply.ok) << reply;
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(stubs.argv(), args);
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  }
}

TEST(SystemCommands, StartFailuresAreTheOnlyErrors) {
  Recorders stubs;
  // Found and executable, but the system cannot run it.
  const auto broken = stubs.bin / "broken";
  test::write_file(broken, "#!/no/such/interpreter\n");
  fs::permissions(broken, fs::perms::owner_all);
  // There, but without execute permission.
  const auto plain = stubs.bin / "plain";
  test::write_file(plain, "#!/bin/sh\n");
  auto state = create_app_state();
  const std::pair<Json, std::string> cases[] = {
      {Json{{"command", "start"}, {"args", Json::array()}}, "执行命令失败: program not found"},
      {Json{{"command", (stubs.bin / "missing").string()}, {"args", Json::array()}},
       "执行命令失败: program not found"},
      {Json{{"command", plain.string()}, {"args", Json::array()}},
       "执行命令失败: Permission denied (os error 13)"},
      {Json{{"command", "plain"}, {"args", Json::array()}},
       "执行命令失败: Permission denied (os error 13)"},
      {Json{{"command", "broken"}, {"args", Json::array()}},
       "执行命令失败: No such file or directory (os error 2)"},
      // An argument with a NUL cannot reach the program whole.
      {Json{{"command", "true"}, {"args", {std::string("a\0b", 3)}}},
       "执行命令失败: Invalid argument (os error 22)"},
      {Json{{"command", std::string("true\0x", 6)}, {"args", Json::array()}},
       "执行命令失败: Invalid argument (os error 22)"},
      {Json{{"command", "open_video"}, {"path", "/x.mp4"}}, "无法打开视频文件: program not found"},
      {Json{{"command", "open_folder"}, {"path", "/"}}, "无法打开文件夹: program not found"},
  };
  for (const auto& [args, error] : cases) {
    const std::string command = args["command"];
    const bool own = command == "open_video" || command == "open_folder";
    const auto reply = call(*state, own ? command : "execute_command", args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, error);
  }
  // A program that fails is still reported as started.
  test::write_stub_program(stubs.bin, "failing", "exit 3");
  EXPECT_EQ(
      call(*state, "execute_command", Json{{"command", "failing"}, {"args", Json::array()}}).body,
      "null");
}

TEST(SystemCommands, OpenVideoHandsThePathToStartAsOneArgument) {
  for (const char* name : {"My Videos/a b.mp4", "v/a&b.mp4", "missing \"q\".mp4"}) {
    Recorders stubs;
    stubs.add("cmd");
    auto state = create_app_state();
    const std::string path = (stubs.dir / name).string();
    const auto reply = call(*state, "open_video", Json{{"path", path}});
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(stubs.argv(), (Args{"/C", "start", "", path}));
  }
}

TEST(SystemCommands, OpenFolderShowsTheCanonicalFolder) {
  Recorders stubs;
  stubs.add("explorer");
  fs::create_directories(stubs.dir / "Videos" / "sub");
  fs::create_symlink(stubs.dir / "Videos", stubs.dir / "link");
  // A folder whose name is not UTF-8, reached through a link whose name is.
  fs::create_directories(stubs.dir / "bad\xFF");
  fs::create_symlink(stubs.dir / "bad\xFF", stubs.dir / "to-bad");
  auto state = create_app_state();
  const std::pair<std::string, std::string> cases[] = {
      {(stubs.dir / "link" / "." / "sub").string(),
       fs::canonical(stubs.dir / "Videos" / "sub").string()},
      {(stubs.dir / "gone" / "x").string(), (stubs.dir / "gone" / "x").string()},
      {(stubs.dir / "to-bad").string(), fs::canonical(stubs.dir / "bad\xFF").string()},
  };
  for (const auto& [path, shown] : cases) {
    fs::remove(stubs.record);
    const auto reply = call(*state, "open_folder", Json{{"path", path}});
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(stubs.argv(), Args{shown});
  }
}

TEST(SystemCommands, WaitForALaunchedProgramIsBounded) {
  Recorders stubs;
  const fs::path pid_file = stubs.dir / "pid";
  test::write_stub_program(stubs.bin, "lingering",
                           "echo $$ > '" + pid_file.string() + "'\nexec sleep 60");
  test::ScopedLaunchWait wait(std::chrono::milliseconds(200));
  // The wait the launch takes is the test program's, not the core's three seconds.
  ASSERT_EQ(launch_wait(), std::chrono::milliseconds(200));
  auto state = create_app_state();
  const auto begin = std::chrono::steady_clock::now();
  const auto reply =
      call(*state, "execute_command", Json{{"command", "lingering"}, {"args", Json::array()}});
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(reply.body, "null");
  EXPECT_LT(took, std::chrono::seconds(20));
  // End the program this test started.
  test::wait_for_file(pid_file, std::chrono::seconds(5));
  // The core's reaper takes the program once it ends, and then its pid may be anyone's: it is
  // signalled only while it still runs.
  const pid_t pid = test::read_pid_file(pid_file);
  if (pid > 0 && !test::wait_for_exit(pid, test::Exit::Ended, std::chrono::milliseconds(0))) {
    ::kill(pid, SIGTERM);
  }
}

}  // namespace
}  // namespace rk
