// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/fixtures.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;

// The stand-in hands its one path to xdg-open as one absolute path, whatever characters it holds.
TEST(ExplorerStandIn, OpensThePathWithXdgOpenAsOneArgument) {
  test::TempDir dir;
  const auto log = dir / "args.txt";
  test::write_stub_program(
      dir.path(), "xdg-open",
      "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > '" + log.string() + "'");
  test::ScopedEnv path("PATH", test::stub_path(dir.path()));
  const std::string explorer = std::string(RK_BIN_DIR) + "/explorer";
  const test::ScopedCwd cwd(dir.path());
  const std::string here = dir.path().string();
  struct Case {
    std::string path, seen;
  } cases[] = {
      {"/videos/a b; echo x", "</videos/a b; echo x>\n"},
      {"/视频/$(id)", "</视频/$(id)>\n"},
      // A relative path is made absolute: neither an option nor a URL.
      {"-rf", "<" + here + "/-rf>\n"},
      {"http://127.0.0.1:1/x", "<" + here + "/http://127.0.0.1:1/x>\n"},
      {"Videos", "<" + here + "/Videos>\n"},
  };
  for (const Case& c : cases) {
    auto run = platform::run_captured(explorer, {c.path});
    ASSERT_TRUE(run.has_value()) << run.error().error.text;
    EXPECT_EQ(run->exit_code, 0) << c.path;
    EXPECT_EQ(test::read_file(log).value_or(""), c.seen) << c.path;
  }
  auto usage = platform::run_captured(explorer, {});
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(usage->exit_code, 1);
}

// Both stand-ins find xdg-open as the application finds a program: along PATH in order, never in
// the current directory, which execvp searched for an empty or relative entry. An xdg-open waits
// in the current directory and one below it; only the one in an absolute entry may run, and with
// none the stand-in fails with the line execvp gave.
TEST(XdgOpenStandIns, FindXdgOpenAlongPathButNeverInTheCurrentDirectory) {
  test::TempDir here;    // the stand-ins' current directory
  test::TempDir dir;     // holds the xdg-open to run
  test::TempDir empty;   // holds none
  test::TempDir locked;  // holds one that cannot be executed
  const fs::path ran = here / "ran.txt";
  const auto recorder = [&](const fs::path& in, const std::string& name) {
    test::write_stub_program(in, "xdg-open", "printf '" + name + "\\n' >> '" + ran.string() + "'");
  };
  recorder(here.path(), "current directory");
  fs::create_directory(here / "sub");
  recorder(here / "sub", "sub");
  recorder(dir.path(), "dir");
  test::write_file(locked / "xdg-open", "#!/bin/sh\n");
  const test::ScopedCwd cwd(here.path());
  const std::string d = dir.path().string();
  const std::string none = "xdg-open: No such file or directory";
  const std::string denied = "xdg-open: Permission denied";
  struct Case {
    std::string path, ran, error;
  } cases[] = {
      {":" + d, "dir\n", ""},
      {".:" + d, "dir\n", ""},
      {"sub:" + d, "dir\n", ""},
      {"./sub:" + d, "dir\n", ""},
      {locked.path().string() + ":" + d, "dir\n", ""},
      {":", "", none},
      {"", "", none},
      {".:sub", "", none},
      {empty.path().string() + ":", "", none},
      {locked.path().string() + ":", "", denied},
  };
  struct StandIn {
    std::string program;
    std::vector<std::string> args;
    const char* line_end;
  };
  const StandIn stand_ins[] = {
      {std::string(RK_BIN_DIR) + "/explorer", {"/videos/a"}, "\n"},
      {std::string(RK_BIN_DIR) + "/cmd", {"/C", "start", "", "/videos/a"}, "\r\n"},
  };
  for (const StandIn& stand_in : stand_ins) {
    for (const Case& c : cases) {
      fs::remove(ran);
      const test::ScopedEnv path("PATH", c.path);
      const auto run = platform::run_captured(stand_in.program, stand_in.args);
      const std::string label = stand_in.program + " with PATH=\"" + c.path + "\"";
      ASSERT_TRUE(run.has_value()) << label << ": " << run.error().error.text;
      EXPECT_EQ(test::read_file(ran).value_or(""), c.ran) << label;
      EXPECT_EQ(run->exit_code, c.error.empty() ? 0 : 1) << label;
      EXPECT_EQ(run->err, c.error.empty() ? "" : c.error + stand_in.line_end) << label;
    }
  }
}

}  // namespace
}  // namespace rk
