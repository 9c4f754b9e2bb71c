// SPDX-License-Identifier: MIT
// The cmd stand-in beside the executable: the two uses the application makes of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/fixtures.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;

const std::string kCmd = std::string(RK_BIN_DIR) + "/cmd";

// Each accepted spelling of drive C (upper case, lower case, or with a trailing backslash) must
// exit 0 and end its output with a CRLF-framed serial line of two four-digit upper-case hex
// groups; the `$` pins that line to the very end of the output.
TEST(CmdStandIn, VolPrintsTheSerialOfDriveCOnly) {
  for (const char* drive : {"C:", "c:", "C:\\"}) {
    const test::ToolRun run = test::run_tool({kCmd, "/C", "vol", drive});
    EXPECT_EQ(run.exit_code, 0) << drive;
    EXPECT_TRUE(std::regex_search(
        run.output, std::regex("\r\n Volume Serial Number is [0-9A-F]{4}-[0-9A-F]{4}\r\n$")))
        << run.output;
  }
  // The same volume gives the same serial every time.
  EXPECT_EQ(test::run_tool({kCmd, "/C", "vol", "C:"}).output,
            test::run_tool({kCmd, "/c", "VOL"}).output);
  // Another drive, a bare letter with no colon, and a path below C are all refused with a non-zero
  // exit.
  for (const char* drive : {"D:", "x", "C:\\Windows"}) {
    EXPECT_NE(test::run_tool({kCmd, "/C", "vol", drive}).exit_code, 0) << drive;
  }
  // Commands other than vol and start fail, and so does any call without /C before the command.
  EXPECT_NE(test::run_tool({kCmd, "/C", "dir"}).exit_code, 0);
  EXPECT_NE(test::run_tool({kCmd, "vol"}).exit_code, 0);
}

TEST(CmdStandIn, StartOpensThePathWithXdgOpenAsOneArgument) {
  test::TempDir stubs;
  const fs::path log = stubs / "args";
  // The xdg-open script writes each argument in brackets to a temporary file and then renames it,
  // so the log only appears once it is complete.
  test::write_stub_program(stubs.path(), "xdg-open",
                           "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + log.native() +
                               ".tmp' && mv '" + log.native() + ".tmp' '" + log.native() + "'");
  test::ScopedEnv path{"PATH", test::stub_path(stubs.path())};
  // The working directory is the stubs folder, so a relative path resolves against `here`.
  const test::ScopedCwd cwd(stubs.path());
  const std::string here = stubs.path().string();

  struct Case {
    std::vector<std::string> args;
    std::string opened;
  };
  // The first argument is a window title, empty or quoted empty, and is dropped. The path must
  // reach xdg-open as one argument, with its spaces, quotes and shell characters intact.
  const Case cases[] = {
      {{"", "/d/My Videos/a b.mp4"}, "[/d/My Videos/a b.mp4]"},
      {{"\"\"", "\"/d/v/a&b;$(x).mp4\""}, "[/d/v/a&b;$(x).mp4]"},
      // A relative path is made absolute: neither an option nor a URL.
      {{"", "-x.mp4"}, "[" + here + "/-x.mp4]"},
      {{"", "http://127.0.0.1:1/a.mp4"}, "[" + here + "/http://127.0.0.1:1/a.mp4]"},
  };
  for (const Case& c : cases) {
    // The log is removed before each case, so a case that never runs xdg-open cannot pass on the
    // previous case's log.
    fs::remove(log);
    std::vector<std::string> argv = {kCmd, "/C", "start"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(test::run_tool(argv).exit_code, 0);
    EXPECT_EQ(test::read_file(log), c.opened);
  }
  // A title with no path after it is refused.
  EXPECT_NE(test::run_tool({kCmd, "/C", "start", ""}).exit_code, 0);
}

TEST(CmdStandIn, StartFailsWithoutXdgOpen) {
  test::TempDir empty;
  // PATH names only an empty folder, so xdg-open cannot be found, and start must report failure
  // rather than success.
  test::ScopedEnv path{"PATH", empty.path().native()};
  EXPECT_NE(test::run_tool({kCmd, "/C", "start", "", "/x.mp4"}).exit_code, 0);
}

}  // namespace
}  // namespace rk
